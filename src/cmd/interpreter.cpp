/*
 * Turns one DOS-style command line into a run on host files and yields the exit status to pass on.
 * Run sorts the words: help, version, offsite and generations requests are answered directly, and
 * an archiver command goes on to RunArchiver. That maps the archive and file arguments onto host
 * paths, has FindFiles match each argument against its directory, and gathers the results in one
 * Step for RunStep. Refused and Seen are shared by all arguments of a step, so one refused name
 * marks the whole step. Arguments are checked before RunStep is called, so a bad one ends the
 * command before any archiver starts.
 */
#include "cmd/interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cmd/archivers.h"
#include "cmd/call_plan.h"
#include "cmd/child.h"
#include "cmd/generations.h"
#include "cmd/offsite.h"
#include "cmd/restore.h"
#include "cmd/safeguards.h"
#include "cmd/step.h"
#include "posix/dos_path.h"

namespace cmd {

namespace {

// Falls back to "." when getcwd fails for a reason other than a short buffer, so callers get a
// usable prefix even if the directory was removed.
std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    // ERANGE means that the path did not fit: 4096 bytes become 8192, and so on until it does.
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// Joins by text only: "A/B.ZIP" under "/home/u" becomes "/home/u/A/B.ZIP", and ".." or links stay
// as they are. The result holds at least one slash, which RunArchiver relies on when it cuts off
// the directory.
std::string Absolute(const std::string& path, const std::string& cwd) {
  return path[0] == '/' ? path : cwd + "/" + path;
}

// Reports an unmapped drive itself, with the variable that would map it, so a caller only has to
// return kFailed.
bool CheckDrive(const HostPath& path, std::string_view word) {
  if (path.Mapped) return true;
  Say("Invalid drive specification - " + std::string(word) + " (drive " + path.Drive +
      ": is not mapped: set " + DriveVariable(path.Drive) + " to a host directory)");
  return false;
}

// Finds one file argument's files, with one read of their directory; prints why and
// returns false when it cannot be used. Refused is set for a name the host program cannot
// be given or cannot store. Seen gets each given file as it is now, by its stored name.
bool FindFiles(const ArchiverCommand& command, HostPath files, std::string_view word,
               FileGroup& group, bool& refused, std::map<std::string, ArchiveIdentity>& seen) {
  // Must come before the subtraction below: with no parts, size() - 1 would wrap to a huge count.
  if (files.Parts.empty()) {
    Say("kestrova-cmd: " + std::string(word) + " names no file");
    return false;
  }
  // The last part is the name or pattern and the rest are directories: DIR and *.EXT give a
  // dirCount of 1.
  size_t dirCount = files.Parts.size() - 1;
  bool found = ResolveCase(files.Root, files.Parts, dirCount);
  group.Root = files.Root;
  group.Dir = JoinPath(files.Root, files.Parts, dirCount);
  struct stat st;
  if (!found || stat(group.Dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say("Path not found - " + std::string(word));
    return false;
  }
  // With no directory parts the prefix stays empty, since the slash added here would otherwise
  // stand in front of each name.
  std::string prefix = dirCount == 0 ? std::string() : JoinPath("", files.Parts, dirCount) + "/";
  std::vector<std::string> entries = DirectoryEntries(group.Dir, false);
  std::vector<struct stat> stats;
  std::vector<std::string> matches = ExpandPattern(group.Dir, entries, files.Parts.back(), &stats);
  for (const RefusedName& r : AddNames(command, prefix, matches, group)) {
    std::string name = "the name \"" + Shown(r.Path) + "\"";
    std::string host(command.Host);
    Say("kestrova-cmd: " +
        (r.Why == Refusal::CannotStore ? host + " cannot store " + name + " as it is"
         : r.Why == Refusal::CannotList
             ? name + " holds a line break, which " + std::string(command.Lister) +
                   " cannot list, so it could not be checked"
             : host + " cannot be given " + name + " as it is") +
        "; not archived");
    // A refused name does not end the search: the other matches are still archived, and the flag
    // carries the refusal to the step.
    refused = true;
  }
  // Sorting waits until here because the pattern has been expanded by now; matches and stats are
  // lists of their own and keep their shared order.
  if (command.ScansPerName && !group.Paths.empty() && !prefix.empty()) {
    std::sort(entries.begin(), entries.end());
    UseWholeDirectory(command, prefix, entries, group);
  }
  // Paths holds the matches that were taken, in their order.
  for (size_t m = 0, p = 0; m < matches.size() && p < group.Paths.size(); m++) {
    // Walks both lists in step, and p advances only when a path was taken. With matches A, B, C
    // and B refused, Paths holds A and C: B is compared with C and skipped, then C meets C, so
    // stats[m] belongs to the right file.
    if (group.Paths[p] != prefix + matches[m]) continue;
    // Two files that one stored name stands for: neither is known by it.
    auto [at, added] = seen.emplace(StoredName(command, group.Paths[p++]), IdentityOf(stats[m]));
    // A negative size stands for "no known identity"; the listing's StampedLine writes such a file
    // as "-". As Seen spans all arguments, a file matched by two of them loses its identity too.
    if (!added) at->second.Size = -1;
  }
  return true;
}

// Goes from the cheapest check to the dearest: the host program, the command's form, drives,
// directories, then the files. Each failed check prints its reason and returns kFailed.
int RunArchiver(const ArchiverCommand& command, const std::vector<std::string>& args, bool dryRun) {
  if (command.Host.empty()) {
    Say("Bad command or file name - " + std::string(CommandWord(command)) +
        " (no archiver for this format on this host)");
    return kFailed;
  }
  std::string program = FindProgram(command.Host);
  if (program.empty()) {
    Say("Bad command or file name - " + std::string(CommandWord(command)) + " (the host archiver " +
        std::string(command.Host) + " is not installed: not found on PATH)");
    return kFailed;
  }
  // The archive follows the verb's words and the files follow the archive. With a one-word verb,
  // args[1] is the archive and args[2] the first file, so at least three words are needed.
  size_t verb = VerbWords(command).size();
  if (!HasVerb(command, args) || args.size() < verb + 2) {
    Say("kestrova-cmd: only this command is available: " + CommandUsage(command));
    return kFailed;
  }
  std::string cwd = CurrentDirectory();
  DriveMap drives = DriveMapFromEnvironment(cwd);
  HostPath archive = MapPath(args[verb], drives);
  if (!CheckDrive(archive, args[verb])) return kFailed;
  if (archive.Parts.empty()) {
    Say("kestrova-cmd: " + args[verb] + " names no archive");
    return kFailed;
  }
  // All drives are checked before the first directory is read, so a bad last argument is reported
  // without searching for the earlier ones.
  std::vector<HostPath> files;
  for (size_t i = verb + 1; i < args.size(); i++) {
    files.push_back(MapPath(args[i], drives));
    if (!CheckDrive(files.back(), args[i])) return kFailed;
  }
  std::string archivePath = Absolute(ArchiveHostPath(command, archive), cwd);
  // Keeps the closing slash: "/b/K.ZIP" gives "/b/", and an archive straight under the root gives
  // "/" and not an empty path.
  std::string archiveDir = archivePath.substr(0, archivePath.rfind('/') + 1);
  struct stat st;
  if (stat(archiveDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say("Path not found - " + args[verb] + " (no directory " + archiveDir + ")");
    return kFailed;
  }
  if (dryRun) std::printf("archiver: %s\n", program.c_str());
  Step step;
  step.Command = &command;
  step.Program = program;
  step.Archive = archivePath;
  step.DosArchive = args[verb];
  for (size_t i = 0; i < files.size(); i++) {
    HostPath& f = files[i];
    // An empty Root means the current directory; it is filled in before FindFiles, which builds
    // the directory it reads from Root.
    if (f.Root.empty()) f.Root = cwd;
    const std::string& word = args[verb + 1 + i];
    FileGroup group;
    if (!FindFiles(command, f, word, group, step.Refused, step.Seen)) return kFailed;
    if (dryRun)
      std::printf("matched: %zu in %s\n", group.Names.size(), group.Dir.c_str());
    else if (group.Names.empty() && !step.Refused)
      std::printf("No files match %s: nothing to update.\n", word.c_str());
    // Groups without a match are added as well, so Groups stays parallel to the file arguments.
    step.Groups.push_back(std::move(group));
  }
  int status = RunStep(step, dryRun);
  // An archive its own tester finds damaged after its archiver failed is set aside, and
  // the step builds a new one (an archiver ended by a signal says nothing about it); when
  // that fails too, the damaged one is what the step leaves, under its own name.
  DamagedArchive aside;
  // Every condition must hold before SetAsideIfDamaged, which stands last because it acts on the
  // archive. A status of 143 (128 + 15, SIGTERM) fails the test below 128, and a signal caught by
  // the interpreter itself rules out a second try as well.
  if (status != 0 && step.ArchiverStatus != 0 && step.ArchiverStatus < 128 && !dryRun &&
      step.Existed && CaughtSignal() == 0 &&
      SetAsideIfDamaged(command, archivePath, step.DosArchive, aside)) {
    // Begun again from what the step was given, under the lock it holds.
    Step fresh;
    // Only the inputs are copied. What the failed run recorded, such as ArchiverStatus, stays
    // behind, so the second run starts with its own results.
    fresh.Command = step.Command;
    fresh.Program = step.Program;
    fresh.Archive = archivePath;
    fresh.DosArchive = args[verb];
    fresh.Groups = step.Groups;
    fresh.Refused = step.Refused;
    fresh.Seen = step.Seen;
    fresh.Lock = step.Lock;
    status = RunStep(fresh, false);
    if (status == 0)
      KeepDamaged(archivePath, aside);
    else
      PutBackDamaged(archivePath, aside);
  }
  // A dry run can return 0 too, so it is excluded by name: it must neither store sizes nor prune.
  if (status == 0 && !dryRun) {
    // After a step that ran no archiver the kept listing answers for every file.
    if (!step.Untouched) RememberSizes(command, step.Archive, step.Groups);
    PruneAfterStep(step.Archive);
  }
  return status;
}

// Shared by Help and by the message for a malformed command line, so both show the same text.
const char kUsage[] =
    "usage: kestrova-cmd /c COMMAND ARGUMENT...  (runs one archiver command; "
    "drives map through KESTROVA_DRIVE_A ... KESTROVA_DRIVE_Z; --dry-run first: show it, "
    "run nothing; --help)";

void Help() {
  std::printf(
      "%s\n\n"
      "Runs one archiver command of a backup run, as a DOS command interpreter would:\n"
      "  pkzip -u -r -P ARCHIVE FILE...   (Info-ZIP zip)\n"
      "  arj u ARCHIVE FILE...            lha u ARCHIVE FILE...\n"
      "  arc u ARCHIVE FILE...            rar u ARCHIVE FILE...   zoo -update ARCHIVE FILE...\n"
      "  offsite [list|check] ARCHIVE     (rclone) copies the archive and its generations\n"
      "                                   to $KESTROVA_OFFSITE (REMOTE:PATH), lists or tests them\n"
      "DOS paths map onto host directories: X:\\DIR\\*.EXT is $KESTROVA_DRIVE_X/DIR/*.EXT,\n"
      "names and wildcards are matched without case. The archive is updated as a whole or\n"
      "not at all: every matched file is checked in it afterwards, and a step cut off by a\n"
      "signal leaves it as it was. What an archive holds is kept in $XDG_RUNTIME_DIR/kestrova\n"
      "(else $XDG_CACHE_HOME/kestrova or ~/.cache/kestrova), so that a step that changes\n"
      "nothing need not list the archive again. Steps on one archive take turns through\n"
      "the lock file .NAME.kestrova.lock beside it; a step waits at most KESTROVA_LOCK_WAIT\n"
      "seconds (default 600) for another one. An archive that is a link of the user's is\n"
      "updated where it points. A step that replaces the archive first keeps it as it was\n"
      "in NAME.generations/ beside it (one a run with KESTROVA_RUN; KESTROVA_KEEP: which\n"
      "stay, 0 none; KESTROVA_PRUNE: prune after this step).\n\n"
      "Options:\n"
      "  --dry-run   print what would run (the archiver, the archive, each host command and\n"
      "              its directory, the number of files matched), run nothing, change nothing\n"
      "  --help      this text\n"
      "  --version   the version\n\n"
      "Exit status: 0 done (also: nothing to update); 1 the command could not run or a file\n"
      "was not archived; otherwise the archiver's own status, or 128 + the signal that ended\n"
      "it.\n",
      kUsage);
}

}  // namespace

int Run(int argc, char** argv) {
  OpenStandardStreams();
  // The views point into argv, which outlives them; words are copied into strings only when handed
  // on.
  std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--help") {
    Help();
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::printf("kestrova-cmd %s\n", KESTROVA_VERSION);
    return 0;
  }
  // Recognized only as the first word and then removed, so that the tests below find /c at index 0
  // either way.
  bool dryRun = !words.empty() && words[0] == "--dry-run";
  if (dryRun) words.erase(words.begin());
  // The size test comes first and guards the two index accesses after it.
  if (words.size() < 2 || (words[0] != "/c" && words[0] != "/C") || words[1].empty()) {
    Say(std::string("kestrova-cmd: ") + kUsage);
    return kFailed;
  }
  // Compared before the archiver lookup, so this word is not searched for among the archivers.
  if (SameName(words[1], "offsite")) {
    if (!dryRun) CatchEndingSignals();
    int status = RunOffsite(std::vector<std::string>(words.begin() + 2, words.end()), dryRun);
    // Acted on only after RunOffsite has returned, so its own work is over before the signal ends
    // the process.
    if (CaughtSignal() != 0) EndBySignal();
    return status;
  }
  if (SameName(words[1], kGenerationsCommand))
    return RunGenerationsRequest(std::vector<std::string>(words.begin() + 2, words.end()));
  const ArchiverCommand* command = FindArchiver(words[1]);
  if (command == nullptr) {
    Say("Bad command or file name");
    return kFailed;
  }
  // Set up before the step starts, since RunArchiver asks CaughtSignal afterwards whether it may
  // try again. A dry run leaves the default handling in place.
  if (!dryRun) CatchEndingSignals();
  return RunArchiver(*command, std::vector<std::string>(words.begin() + 2, words.end()), dryRun);
}

}  // namespace cmd
