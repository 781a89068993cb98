/*
 * Turns one request into tab-separated answer lines and an exit status. RunGenerationsRequest has
 * Parse fill a Request, settles restores cut off earlier, numbers the archive and its generations,
 * and hands the chosen ones to the listing, checking or restoring code. The numbers shown are not
 * always indexes into that vector: without an archive its first element is generation 1, so List,
 * Check and FindGeneration all shift by one in that case. The tools' output goes into a private
 * scratch directory made for the request.
 */
#include "cmd/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cmd/archiver_tools.h"
#include "cmd/archivers.h"
#include "cmd/child.h"
#include "cmd/entries.h"
#include "cmd/generations.h"
#include "cmd/journal.h"
#include "posix/dos_path.h"
#include "posix/run_notes.h"

namespace cmd {

namespace {

std::string LocalText(time_t time) {
  struct tm t {};
  localtime_r(&time, &t);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Once Parse has returned true, Command is not null and has a verbose lister, so the later code
// uses it unchecked.
struct Request {
  std::string Verb;
  const ArchiverCommand* Command = nullptr;
  std::string Archive;  // host path
  std::string Gen;
  std::vector<GroupPattern> Groups;
  std::vector<std::string> Patterns;
  std::string Notes;  // empty: standard output
};

// A note that cannot be added goes to standard output instead. Empty words keep their tab, so the
// fields after them do not shift.
void Answer(const Request& r, const std::vector<std::string>& words) {
  if (!r.Notes.empty() && posix::AddNote(r.Notes, words)) return;
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : "\t") + w;
  std::printf("%s\n", line.c_str());
}

int Error(const Request& r, const std::string& text) {
  Answer(r, {"error", text});
  return 1;
}

// Corrects the case of only the first PARTS components and joins those. Parse passes one less than
// a group has, so for the parts DATA and *.DTA just DATA is looked up and the pattern stays as
// given.
std::string HostDir(const posix::HostPath& path, size_t parts) {
  posix::HostPath p = path;
  posix::ResolveCase(p.Root, p.Parts, parts);
  return posix::JoinPath(p.Root, p.Parts, parts);
}

// Sets Notes last, so when this returns false the caller's error line goes to standard output,
// even in a run with a notes file.
bool Parse(const std::vector<std::string>& args, Request& r, std::string& why) {
  if (args.size() < 4) {
    why = "usage: " + std::string(kGenerationsCommand) + " VERB ARCHIVER ARCHIVE GEN GROUP...";
    return false;
  }
  r.Verb = args[0];
  r.Command = FindArchiver(args[1]);
  if (r.Command == nullptr || VerboseListerOf(*r.Command).empty()) {
    why = "no lister for the format of " + args[1];
    return false;
  }
  char cwd[4096];
  std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  posix::DriveMap drives = posix::DriveMapFromEnvironment(here);
  posix::HostPath archive = posix::MapPath(args[2], drives);
  if (!archive.Mapped || archive.Parts.empty()) {
    why = "the archive " + args[2] + " is on a drive that is not mapped";
    return false;
  }
  if (archive.Root.empty()) archive.Root = here;
  r.Archive = ArchiveHostPath(*r.Command, archive);
  r.Gen = args[3];
  size_t i = 4;
  for (; i < args.size() && args[i] != "--"; i++) {
    posix::HostPath g = posix::MapPath(args[i], drives);
    // A group on an unmapped drive is left out and does not fail the request.
    if (!g.Mapped || g.Parts.empty()) continue;
    if (g.Root.empty()) g.Root = here;
    r.Groups.push_back({HostDir(g, g.Parts.size() - 1), g.Parts.back()});
  }
  // Here i is at the "--", or at the end when there is none and the patterns stay empty. In "list
  // pkzip A 0 G -- P" it is 5, and the patterns start at 6.
  if (i < args.size()) r.Patterns.assign(args.begin() + static_cast<long>(i) + 1, args.end());
  r.Notes = posix::RunNotesFile(posix::RunIdentity());
  return true;
}

// The archive (number 0) and its generations of this format, newest first.
struct Numbered {
  std::string Path;
  std::string File;
  GenerationMark Mark = GenerationMark::None;
};

// The archive is the first element only if it is a regular file, links followed. The caller's
// archiveExists uses the same test, and the two must agree or every number is off by one.
std::vector<Numbered> AllGenerations(const std::string& archive, const GenerationsPlace& place) {
  std::vector<Numbered> all;
  struct stat st;
  if (stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    all.push_back({archive, archive.substr(archive.rfind('/') + 1), GenerationMark::None});
  int dir = OpenGenerationsDir(place.Dir, false);
  if (dir >= 0) {
    for (const Generation& g : ListGenerations(dir, place))
      all.push_back({place.Dir + "/" + g.File, g.File, g.Name.Mark});
    close(dir);
  }
  return all;
}

// The index in All that Gen names: a number (0: the archive), or a file name without case.
bool FindGeneration(const std::vector<Numbered>& all, const std::string& gen, bool archiveExists,
                    size_t& index) {
  char* end = nullptr;
  long n = std::strtol(gen.c_str(), &end, 10);
  // The whole word must be digits to count as a number: "3.ZIP" is looked up as a file name. A
  // number out of range is refused and not tried as a name.
  if (!gen.empty() && *end == 0 && n >= 0) {
    // Without an archive, "1" gives index 0. There "0" would wrap to the largest size_t, which the
    // n > 0 test below turns down.
    index = static_cast<size_t>(n) - (archiveExists ? 0 : 1);
    return (n > 0 || archiveExists) && index < all.size();
  }
  for (index = 0; index < all.size(); index++)
    if (posix::SameName(all[index].File, gen)) return true;
  return false;
}

// The last line of a tool's output that says something.
std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\n ");
  if (end == std::string::npos) return {};
  size_t start = text.rfind('\n', end);
  // With no newline before the text, start is npos and end - start wraps round to end + 1, which
  // is the length wanted.
  std::string line = text.substr(start == std::string::npos ? 0 : start + 1, end - start);
  size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line : line.substr(first);
}

std::string_view MarkText(GenerationMark mark) {
  return mark == GenerationMark::Kept ? "kept" : mark == GenerationMark::Damaged ? "damaged" : "";
}

int List(const Request& r, const std::vector<Numbered>& all, bool archiveExists,
         const std::string& scratch) {
  long long total = 0;
  for (size_t i = 0; i < all.size(); i++) {
    // Zeroed, so a file that went away since it was numbered adds nothing to the total.
    struct stat st {};
    stat(all[i].Path.c_str(), &st);
    std::vector<ArchiveEntry> entries;
    std::string why;
    bool listed = ListArchiveEntries(*r.Command, all[i].Path, scratch, entries, why);
    total += st.st_size;
    // A failing lister costs only the entry count, shown as "?"; the other generations are still
    // listed and the request succeeds.
    Answer(r, {"gen", std::to_string(archiveExists ? i : i + 1), all[i].File,
               LocalText(st.st_mtime), std::to_string(st.st_size),
               listed ? std::to_string(entries.size()) : "?", std::string(MarkText(all[i].Mark))});
  }
  struct statvfs fs {};
  std::string dir = r.Archive.substr(0, r.Archive.rfind('/') + 1);
  // The directory keeps its final slash, so an archive right under the root asks about "/". Free
  // space is what unprivileged users may fill, or -1 when it cannot be told.
  long long free = statvfs(dir.c_str(), &fs) == 0
                       ? static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize)
                       : -1;
  Answer(r, {"total", std::to_string(total), std::to_string(free)});
  return 0;
}

// The groups' files now that GEN does not hold (Held: its targets, folded).
void TellExtras(const Request& r, std::set<std::string> held) {
  // The set is a copy that grows with each file told, so a file matched by two groups is told
  // once.
  for (const GroupPattern& g : r.Groups)
    for (const std::string& name : posix::ExpandPattern(g.Dir, g.Pattern))
      if (held.insert(posix::FoldName(g.Dir + "/" + name)).second)
        Answer(r, {"extra", g.Dir + "/" + name});
}

int ListEntries(const Request& r, const Numbered& gen, const std::string& scratch) {
  std::vector<ArchiveEntry> entries;
  std::string why;
  if (!ListArchiveEntries(*r.Command, gen.Path, scratch, entries, why))
    return Error(r, gen.File + ": " + why);
  std::vector<PlannedFile> planned;
  std::vector<RefusedEntry> refused;
  PlanRestore(entries, r.Groups, {}, planned, refused);
  // Indexed like the entries. A target left empty means PlanRestore did not plan that entry, and
  // it is shown as refused.
  std::vector<std::string> target(entries.size());
  std::set<std::string> held;
  for (const PlannedFile& p : planned) {
    target[p.Entry] = p.Dir + "/" + p.Name;
    held.insert(posix::FoldName(target[p.Entry]));
  }
  for (size_t i = 0; i < entries.size(); i++) {
    const ArchiveEntry& e = entries[i];
    struct stat st;
    // Anything but a regular file at the target counts as no file there.
    bool exists = !target[i].empty() && stat(target[i].c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::string mark =
        target[i].empty() ? "refused" : std::string(MarkWord(MarkOf(e, exists ? &st : nullptr)));
    Answer(r, {"entry", e.Name, std::to_string(e.Size), LocalText(e.Time), mark, target[i]});
  }
  TellExtras(r, held);
  return 0;
}

int Check(const Request& r, const std::vector<Numbered>& all, size_t first, size_t last,
          bool archiveExists, const std::string& scratch) {
  int failed = 0;
  // LAST is included. With nothing to check, the caller's size() - 1 wraps to the largest size_t,
  // and the test against all.size() ends the loop at once.
  for (size_t i = first; i <= last && i < all.size(); i++) {
    std::vector<std::string> args = TestWords(*r.Command);
    args.push_back(ToolPath(*r.Command, all[i].Path, scratch));
    std::string out = scratch + "/test";
    int status = RunTool(*r.Command, TesterOf(*r.Command), args, "", out);
    std::string said = LastLine(ReadWhole(out));
    unlink(out.c_str());
    std::string number = std::to_string(archiveExists ? i : i + 1);
    if (status == 0) {
      Answer(r, {"check", number, all[i].File, "ok"});
      continue;
    }
    failed++;
    // The reason is the first that applies: no tester, its exit status if it said nothing, else
    // its last line.
    Answer(r, {"check", number, all[i].File, "failed",
               status == -1   ? "the tester is not installed"
               : said.empty() ? "exit " + std::to_string(status)
                              : said});
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

namespace {

// A private directory of this request for the tools' output.
std::string PrivateScratch() {
  std::string dir = posix::PrivateDirectory();
  if (dir.empty()) return dir;
  std::string pattern = dir + "/request-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

}  // namespace

int RunGenerationsRequest(const std::vector<std::string>& args) {
  Request r;
  std::string why;
  if (!Parse(args, r, why)) return Error(r, why);
  GenerationsPlace place = PlaceOf(RealFile(r.Archive));
  // Comes before the request's own work, so that marks and extras are worked out from files an
  // earlier restore has finished moving.
  RecoverRestores(place, [&](const std::vector<std::string>& note) { Answer(r, note); });
  struct stat st;
  bool archiveExists = stat(r.Archive.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::vector<Numbered> all = AllGenerations(r.Archive, place);
  if (!archiveExists && (r.Gen == "-" || r.Gen == "0"))
    return Error(r, "there is no archive " + r.Archive);
  std::string scratch = PrivateScratch();
  if (scratch.empty()) return Error(r, "no private directory for the listings");
  // Stays 0 for "-", which makes a check without a generation test the archive itself; a missing
  // archive was refused above.
  size_t index = 0;
  bool all0 = r.Gen == "all";
  if (!all0 && r.Gen != "-" && !FindGeneration(all, r.Gen, archiveExists, index))
    return Error(r, "there is no generation " + r.Gen + " of " + r.Archive);
  int status;
  if (r.Verb == "list") {
    status =
        r.Gen == "-" ? List(r, all, archiveExists, scratch) : ListEntries(r, all[index], scratch);
  } else if (r.Verb == "check") {
    status = Check(r, all, all0 ? 0 : index, all0 ? all.size() - 1 : index, archiveExists, scratch);
  } else if ((r.Verb == "restore" || r.Verb == "restore-n") && r.Gen != "-" && !all0) {
    std::vector<ArchiveEntry> entries;
    if (!ListArchiveEntries(*r.Command, all[index].Path, scratch, entries, why))
      status = Error(r, all[index].File + ": " + why);
    else
      status = RestoreEntries(*r.Command, ToolPath(*r.Command, all[index].Path, scratch), entries,
                              r.Groups, r.Patterns, place, r.Verb == "restore-n",
                              [&](const std::vector<std::string>& note) { Answer(r, note); });
    // Status 0 means the listing worked, so the entries are filled. They are planned again without
    // the request's patterns, because a file the patterns leave out is still held by the
    // generation and is no extra.
    if (r.Verb == "restore-n" && status == 0) {
      std::vector<PlannedFile> planned;
      std::vector<RefusedEntry> refused;
      PlanRestore(entries, r.Groups, {}, planned, refused);
      std::set<std::string> held;
      for (const PlannedFile& p : planned) held.insert(posix::FoldName(p.Dir + "/" + p.Name));
      TellExtras(r, held);
    }
  } else {
    status = Error(r, "unknown request " + r.Verb + " " + r.Gen);
  }
  // rmdir takes only an empty directory, so this file goes first, as Check removes its own output.
  // Whatever else is written to the scratch directory needs an unlink too.
  unlink((scratch + "/GEN." + std::string(r.Command->Format->Extension)).c_str());
  rmdir(scratch.c_str());
  return status;
}

}  // namespace cmd
