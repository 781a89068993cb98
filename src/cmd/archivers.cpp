#include "cmd/archivers.h"

namespace cmd {

namespace {

// The update commands of the backup run's archive formats. Stored names are relative to
// the drive's root (the interpreter runs the host program there), as PKZIP's -P stores
// the path as given without the drive. zip and arj write the new archive beside the old
// one and rename it into place; lha renames the old one to NAME.bak and arc deletes it
// before the new one is whole, so a failure of theirs (a full disk) leaves a damaged
// archive. Archivers not tried here count as the latter. (One command a line.)
// clang-format off
const ArchiverCommand kCommands[] = {
    // Info-ZIP zip -u adds new files and replaces changed ones; -nw and "--" keep it from
    // reading wildcards or switches in the names; exit 12 is its "Nothing to do!". A new
    // archive is made without -u, which would only add a warning that it is missing.
    {"pkzip", {"-u", "-r", "-P"}, "zip", ".ZIP", {"-u", "-nw"}, {"-nw"}, "--", 12, false, 0, "", true},
    // -y answers arj's questions, so it never waits for the keyboard.
    {"arj", {"u"}, "arj", ".ARJ", {"u", "-y"}, {}, "", -1, true, 0, "", true},
    // arc stores names without their directory, in 12 bytes; for a longer one it asks,
    // and without an answer it asks again for ever.
    {"arc", {"u"}, "arc", ".ARC", {"u"}, {}, "", -1, true, 12, "", false},
    // lha keeps the previous archive as NAME.bak: the interpreter removes that copy.
    {"lha", {"u"}, "lha", ".LZH", {"u"}, {}, "", -1, false, 0, ".bak", false},
    {"rar", {"u"}, "rar", ".RAR", {"u", "-y"}, {}, "", -1, true, 0, "", false},
    {"zoo", {"-update"}, "zoo", ".ZOO", {"-update"}, {}, "", -1, true, 0, "", false},
    {"sqz", {"u"}, "", ".SQZ", {}, {}, "", -1, false, 0, "", false},
    {"us", {"uuc", "asp"}, "", ".UC2", {}, {}, "", -1, false, 0, "", false},
    {"ain", {"a", "/m1", "/r"}, "", ".AIN", {}, {}, "", -1, false, 0, "", false},
};
// clang-format on

void AppendWords(std::vector<std::string>& out, const std::array<std::string_view, 2>& words) {
  for (std::string_view w : words)
    if (!w.empty()) out.emplace_back(w);
}

}  // namespace

const ArchiverCommand* FindArchiver(std::string_view word) {
  for (const ArchiverCommand& c : kCommands)
    if (SameName(word, c.Word)) return &c;
  return nullptr;
}

std::string CommandUsage(const ArchiverCommand& command) {
  std::string usage(command.Word);
  for (std::string_view w : command.Verb)
    if (!w.empty()) usage += " " + std::string(w);
  return usage + " ARCHIVE FILE...";
}

bool HasVerb(const ArchiverCommand& command, const std::vector<std::string>& words) {
  size_t i = 0;
  for (std::string_view w : command.Verb) {
    if (w.empty()) continue;
    if (i >= words.size() || !SameName(words[i], w)) return false;
    i++;
  }
  return true;
}

std::string ArchiveHostPath(const ArchiverCommand& command, HostPath archive) {
  std::string& name = archive.Parts.back();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) name += command.Extension;
  ResolveCase(archive.Root, archive.Parts, archive.Parts.size());
  return JoinPath(archive);
}

bool CanTakeName(const ArchiverCommand& command, std::string_view path) {
  if (command.ExpandsWildcards && path.find_first_of("*?[]") != std::string_view::npos)
    return false;
  std::string_view name = path.substr(path.rfind('/') + 1);
  return command.LongestName == 0 || name.size() <= command.LongestName;
}

std::vector<std::string> HostArguments(const ArchiverCommand& command, bool archiveExists,
                                       const std::string& archive,
                                       const std::vector<std::string>& names) {
  std::vector<std::string> args;
  bool create = !archiveExists && !command.Create[0].empty();
  AppendWords(args, create ? command.Create : command.Update);
  args.push_back(archive);
  if (!command.EndOfOptions.empty()) args.emplace_back(command.EndOfOptions);
  args.insert(args.end(), names.begin(), names.end());
  return args;
}

std::string LeftoverPath(const ArchiverCommand& command, const std::string& archive) {
  if (command.Leftover.empty()) return {};
  size_t slash = archive.rfind('/');
  size_t dot = archive.rfind('.');
  std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                         ? archive.substr(0, dot)
                         : archive;
  std::string path = stem + std::string(command.Leftover);
  return path == archive ? std::string() : path;
}

int CommandStatus(const ArchiverCommand& command, int hostStatus) {
  return hostStatus == command.NothingToDo ? 0 : hostStatus;
}

}  // namespace cmd
