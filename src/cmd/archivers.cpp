#include "cmd/archivers.h"

#include "posix/utf8.h"

namespace cmd {

namespace {

constexpr const posix::ArchiveFormat* FormatNamed(std::string_view name) {
  for (const posix::ArchiveFormat& f : posix::kFormats)
    if (f.Name == name) return &f;
  return nullptr;
}

// The update commands of the backup run's archive formats. Stored names are relative to
// the drive's root (the interpreter runs the host program there), as PKZIP's -P stores
// the path as given without the drive. None of them replaces the archive in one step:
// arj deletes it before renaming its new one into place, lha renames it to NAME.bak and
// writes the new one in its place, arc deletes it and then moves or copies its new one
// in. So the interpreter lets them work on a second name of the archive and renames the
// result into place only when it is whole (see the interpreter). zip alone does not
// replace an archive that has a second hard link: it copies its result into it, through
// every link; so it is given the archive to read and writes its result to the work name
// with --out, without a copy of the archive. (One command a line.)
// clang-format off
const ArchiverCommand kCommands[] = {
    // Info-ZIP zip -u adds new files and replaces those whose time, as a DOS time rounded
    // up to an even second, is later than their entry's (the names it stores are
    // read from the archive's own directory: any byte of a name, a line break too); -nw and "--" keep it from
    // reading wildcards or switches in the names; exit 12 is its "Nothing to do!", and with
    // --out it then writes no file. A new archive is made without -u, which would only add
    // a warning that it is missing. With --out its temporary file goes beside the archive
    // it reads, unless -b names a directory.
    {.Format = FormatNamed("ZIP"), .Host = "zip",
     .Update = {"-u", "-nw"}, .Create = {"-nw"}, .EndOfOptions = "--", .NothingToDo = 12,
     .ExpandsWildcards = false, .LongestName = 0, .WholeOnFailure = true, .SwitchChars = "-@",
     .StoresBaseName = false, .Utf8Names = false, .OutSwitch = "--out", .TempSwitch = "-b",
     .ScansPerName = false, .Lister = "", .ListWords = {},
     .ListingForm = Listing::CentralDirectory, .Newer = NewerRule::EvenSeconds,
     .VerboseLister = "unzip", .VerboseListerWords = {"-Z", "-T"}, .Tester = "unzip",
     .TesterWords = {"-tqq"}, .Extractor = "unzip", .ExtractorWords = {"-j", "-o", "-qq"}},
    // -y answers arj's questions, so it never waits for the keyboard. "arj u" replaces a
    // file newer than its entry to the second (its listing shows them so). It reads a name
    // beginning with "!" as a list of names, even after "--". It reads the directory
    // once for every name (a list file is no faster), so many names of one directory are
    // given as DIR/* with the others left out (see the interpreter).
    {.Format = FormatNamed("ARJ"), .Host = "arj", .Update = {"u", "-y"},
     .Create = {}, .EndOfOptions = "", .NothingToDo = -1, .ExpandsWildcards = true,
     .LongestName = 0, .WholeOnFailure = true, .SwitchChars = "-!@", .StoresBaseName = false,
     .Utf8Names = false, .ScansPerName = true, .LeaveOut = "-x!", .Lister = "arj",
     .ListWords = {"v"}, .ListingForm = Listing::Numbered, .Newer = NewerRule::Seconds,
     .VerboseLister = "arj", .VerboseListerWords = {"v"}, .Tester = "arj",
     .TesterWords = {"t", "-y"}, .Extractor = "arj", .ExtractorWords = {"e", "-y"}},
    // arc stores names without their directory, in 12 bytes; for a longer one it asks,
    // and without an answer it asks again for ever. It reads no name as a switch. Its
    // squeezing writes some files (about one in four random texts of 4 KB) as an entry
    // whose CRC its own tester refuses, and still exits 0.
    {.Format = FormatNamed("ARC"), .Host = "arc", .Update = {"u"},
     .Create = {}, .EndOfOptions = "", .NothingToDo = -1, .ExpandsWildcards = true,
     .LongestName = 12, .WholeOnFailure = false, .SwitchChars = "", .StoresBaseName = true,
     .Utf8Names = false, .ScansPerName = false, .Lister = "arc", .ListWords = {"l"},
     .ListingForm = Listing::NameColumn, .TestsResult = true, .VerboseLister = "arc",
     .VerboseListerWords = {"v"}, .Tester = "arc", .TesterWords = {"t"}, .Extractor = "arc",
     .ExtractorWords = {"x"}},
    // The Java lha reads no name as a switch and stores "./" as given; it skips a file whose
    // name is not UTF-8 ("Cannot access") and still exits 0, and so every name that is not
    // ASCII when the locale is not UTF-8 (cron runs with none).
    {.Format = FormatNamed("LHA"), .Host = "lha", .Update = {"u"},
     .Create = {}, .EndOfOptions = "", .NothingToDo = -1, .ExpandsWildcards = false,
     .LongestName = 0, .WholeOnFailure = false, .SwitchChars = "", .StoresBaseName = false,
     .Utf8Names = true, .ScansPerName = false, .Locale = "C.UTF-8", .Lister = "lha",
     .ListWords = {"l"}, .ListingForm = Listing::LastColumn, .VerboseLister = "lha",
     .VerboseListerWords = {"l"}, .Tester = "lha", .TesterWords = {"t"}, .Extractor = "lha",
     .ExtractorWords = {"xfi"}},
    {.Format = FormatNamed("RAR"), .Host = "rar", .Update = {"u", "-y"},
     .Create = {}, .EndOfOptions = "", .NothingToDo = -1, .ExpandsWildcards = true,
     .LongestName = 0, .WholeOnFailure = false, .SwitchChars = "-@", .StoresBaseName = false,
     .Utf8Names = false, .ScansPerName = false, .Lister = "rar", .ListWords = {"lb"},
     .ListingForm = Listing::Lines},
    {.Format = FormatNamed("ZOO"), .Host = "zoo",
     .Update = {"-update"}, .Create = {}, .EndOfOptions = "", .NothingToDo = -1,
     .ExpandsWildcards = true, .LongestName = 0, .WholeOnFailure = false, .SwitchChars = "-!@",
     .StoresBaseName = false, .Utf8Names = false, .ScansPerName = false, .Lister = "",
     .ListWords = {}, .ListingForm = Listing::Lines},
    {.Format = FormatNamed("SQZ")},
    {.Format = FormatNamed("UC2")},
    {.Format = FormatNamed("AIN")},
};
// clang-format on

void AppendWords(std::vector<std::string>& out, const std::array<std::string_view, 2>& words) {
  for (std::string_view w : words)
    if (!w.empty()) out.emplace_back(w);
}

}  // namespace

const ArchiverCommand* FindArchiver(std::string_view word) {
  for (const ArchiverCommand& c : kCommands)
    if (SameName(word, c.Format->Word)) return &c;
  return nullptr;
}

std::string_view CommandWord(const ArchiverCommand& command) { return command.Format->Word; }

std::vector<std::string_view> VerbWords(const ArchiverCommand& command) {
  std::vector<std::string_view> words;
  std::string_view rest = command.Format->Prefix.substr(command.Format->Word.size());
  for (size_t at = 0; at < rest.size();) {
    size_t end = rest.find(' ', at);
    if (end == std::string_view::npos) end = rest.size();
    if (end > at) words.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::string CommandUsage(const ArchiverCommand& command) {
  std::string usage(CommandWord(command));
  for (std::string_view w : VerbWords(command)) usage += " " + std::string(w);
  return usage + " ARCHIVE FILE...";
}

bool HasVerb(const ArchiverCommand& command, const std::vector<std::string>& words) {
  std::vector<std::string_view> verb = VerbWords(command);
  for (size_t i = 0; i < verb.size(); i++)
    if (i >= words.size() || !SameName(words[i], verb[i])) return false;
  return true;
}

std::string ArchiveHostPath(const ArchiverCommand& command, HostPath archive) {
  std::string& name = archive.Parts.back();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) name += "." + std::string(command.Format->Extension);
  ResolveCase(archive.Root, archive.Parts, archive.Parts.size());
  return JoinPath(archive);
}

bool CanTakeName(const ArchiverCommand& command, std::string_view path) {
  if (command.ExpandsWildcards && path.find_first_of("*?[]") != std::string_view::npos)
    return false;
  std::string_view name = path.substr(path.rfind('/') + 1);
  return command.LongestName == 0 || name.size() <= command.LongestName;
}

bool CanStoreName(const ArchiverCommand& command, std::string_view path) {
  if (!command.Utf8Names) return true;
  for (size_t at = 0; at < path.size();)
    if (posix::NextUtf8(path, at) == posix::kBadUtf8) return false;
  return true;
}

bool CanListName(const ArchiverCommand& command, std::string_view path) {
  return command.ListingForm == Listing::CentralDirectory ||
         path.find('\n') == std::string_view::npos;
}

std::string NameWord(const ArchiverCommand& command, const std::string& path) {
  bool risky = !path.empty() && command.SwitchChars.find(path[0]) != std::string_view::npos;
  return risky ? "./" + path : path;
}

std::string StoredName(const ArchiverCommand& command, std::string_view path) {
  if (command.StoresBaseName) return std::string(path.substr(path.rfind('/') + 1));
  return std::string(path);
}

std::vector<std::string> HostArguments(const ArchiverCommand& command, bool archiveExists,
                                       const std::string& archive,
                                       const std::vector<std::string>& names,
                                       const std::string& output) {
  std::vector<std::string> args;
  bool create = !archiveExists && !command.Create[0].empty();
  AppendWords(args, create ? command.Create : command.Update);
  if (!output.empty()) {
    size_t slash = output.rfind('/');
    args.emplace_back(command.TempSwitch);
    args.push_back(slash == std::string::npos ? "." : output.substr(0, slash + 1));
    args.emplace_back(command.OutSwitch);
    args.push_back(output);
  }
  args.push_back(archive);
  if (!command.EndOfOptions.empty()) args.emplace_back(command.EndOfOptions);
  args.insert(args.end(), names.begin(), names.end());
  return args;
}

std::vector<std::string> ListArguments(const ArchiverCommand& command, const std::string& archive) {
  std::vector<std::string> args;
  AppendWords(args, command.ListWords);
  args.push_back(archive);
  return args;
}

std::set<std::string> ListedNames(const ArchiverCommand& command, std::string_view listing) {
  std::set<std::string> names;
  bool inside = false;
  size_t column = 0;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    switch (command.ListingForm) {
      case Listing::Lines:
        if (!line.empty()) names.emplace(line);
        break;
      case Listing::Numbered: {
        size_t digits = line.find_first_not_of("0123456789");
        if (digits != 0 && digits != std::string_view::npos && line.substr(digits, 2) == ") ")
          names.emplace(line.substr(digits + 2));
        break;
      }
      case Listing::LastColumn:
        // The table lies between two rules of dashes; the name column begins where the
        // rule's last run of dashes does.
        if (!line.empty() && line.find_first_not_of("- ") == std::string_view::npos) {
          inside = !inside;
          column = line.rfind(' ') + 1;
        } else if (inside && line.size() > column) {
          names.emplace(line.substr(column));
        }
        break;
      case Listing::CentralDirectory:
        break;
      case Listing::NameColumn:
        if (line.starts_with("====")) {
          inside = true;
        } else if (inside && line.starts_with("    ")) {
          inside = false;
        } else if (inside) {
          std::string_view name = line.substr(0, 12);
          names.emplace(name.substr(0, name.find_last_not_of(' ') + 1));
        }
        break;
    }
  }
  return names;
}

int CommandStatus(const ArchiverCommand& command, int hostStatus) {
  return hostStatus == command.NothingToDo ? 0 : hostStatus;
}

}  // namespace cmd
