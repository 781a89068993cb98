#include "cmd/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "cmd/archiver_tools.h"
#include "cmd/child.h"
#include "cmd/restore_moves.h"
#include "posix/fd.h"
#include "posix/run_notes.h"

namespace cmd {

namespace {

// A new replaced-… folder in the generations directory; its path, or empty.
std::string MakeReplacedFolder(const GenerationsPlace& place) {
  posix::Fd dir(OpenGenerationsDir(place.Dir, true));
  if (!dir.Valid()) return {};
  std::string base = ReplacedFolderName(time(nullptr));
  for (int n = 1; n < 100; n++) {
    std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    if (mkdirat(dir.Get(), name.c_str(), 0700) == 0) return place.Dir + "/" + name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// Once the files begin to move they all move: Ctrl-C, SIGTERM and SIGHUP wait until the
// restore is whole and told, and then end the interpreter as they would have.
struct EndingSignalsHeld {
  sigset_t Before;
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &Before);
  }
  ~EndingSignalsHeld() {
    std::fflush(nullptr);  // what was told is out before a signal acts
    sigprocmask(SIG_SETMASK, &Before, nullptr);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// A restore under way: what it writes where, and what it made to do so.
struct Restore {
  const ArchiverCommand& Command;
  const std::vector<ArchiveEntry>& Entries;
  std::vector<PlannedFile> Planned{};
  std::map<std::string, std::vector<size_t>> ByDir{};  // the planned files of each directory
  std::string Folder{};                                // the replaced-… folder
  std::string Journal{};
  std::map<std::string, std::string> PrivateDirs{};  // of each directory
};

// Every target directory must take the files, and every file there be a plain one:
// why not (empty when they are); fills ByDir.
std::string CheckTargets(Restore& r) {
  for (size_t k = 0; k < r.Planned.size(); k++) {
    const PlannedFile& p = r.Planned[k];
    std::string target = p.Dir + "/" + p.Name;
    struct stat st;
    if (stat(p.Dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(p.Dir.c_str(), W_OK) != 0)
      return "cannot write the directory " + p.Dir;
    if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return target + " is not a plain file; nothing was restored";
    if (ExtractName(r.Command, r.Entries[p.Entry].Name).empty())
      return r.Entries[p.Entry].Name + ": the extractor cannot be given this name";
    r.ByDir[p.Dir].push_back(k);
  }
  return {};
}

void TellWould(const std::vector<PlannedFile>& planned, const Tell& tell) {
  for (const PlannedFile& p : planned) {
    struct stat st;
    std::string target = p.Dir + "/" + p.Name;
    tell({"would", target, lstat(target.c_str(), &st) == 0 ? "replaces" : "new"});
  }
}

// A private directory beside each directory's targets, each in the journal; why not.
std::string MakePrivateDirs(Restore& r) {
  for (const auto& [dir, members] : r.ByDir) {
    std::string pattern = dir + "/.kestrova-restore-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return "cannot make a private directory in " + dir;
    r.PrivateDirs[dir] = name.data();
    if (!AppendJournal(r.Journal, {"dir", name.data()}))
      return "cannot write the journal in " + r.Folder;
  }
  return {};
}

// Extracts each directory's files from the archive at Path into its private directory,
// each checked to have come out whole; why not.
std::string Extract(const Restore& r, const std::string& path) {
  for (const auto& [dir, members] : r.ByDir) {
    const std::string& priv = r.PrivateDirs.at(dir);
    std::string extractor = FindProgram(ExtractorOf(r.Command));
    if (extractor.empty())
      return "the extractor " + std::string(ExtractorOf(r.Command)) + " is not installed";
    std::vector<std::string> args = ExtractWords(r.Command);
    args.push_back(path);
    for (size_t k : members)
      args.push_back(ExtractName(r.Command, r.Entries[r.Planned[k].Entry].Name));
    std::string output = posix::PrivateDirectory() + "/extract-" + std::to_string(getpid());
    int status = Spawn(r.Command, extractor, args, priv, "", output);
    unlink(output.c_str());
    if (status != 0)
      return "the extractor failed (exit " + std::to_string(status) + "); nothing was restored";
    for (size_t k : members) {
      struct stat st;
      std::string out = priv + "/" + r.Planned[k].Name;
      if (lstat(out.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          st.st_size != r.Entries[r.Planned[k].Entry].Size)
        return r.Entries[r.Planned[k].Entry].Name + " did not come out whole; nothing was restored";
    }
  }
  return {};
}

// Each file's line in the journal: its target, the extracted file, where the file it
// replaces is kept ("-": none); why not.
std::string JournalFiles(const Restore& r) {
  std::map<std::string, int> savedNames;
  for (const PlannedFile& p : r.Planned) {
    std::string target = p.Dir + "/" + p.Name;
    struct stat st;
    std::string saved = "-";
    if (lstat(target.c_str(), &st) == 0) {
      // Two groups' directories may hold files of one name: the second gets a number.
      int n = savedNames[posix::FoldName(p.Name)]++;
      saved = r.Folder + "/" + (n == 0 ? p.Name : std::to_string(n + 1) + "-" + p.Name);
    }
    if (!AppendJournal(r.Journal, {"file", target, r.PrivateDirs.at(p.Dir) + "/" + p.Name, saved}))
      return "cannot write the journal in " + r.Folder;
  }
  return {};
}

// Leaves nothing of a restore that moved no file.
void Undo(const Restore& r) {
  for (const auto& [dir, priv] : r.PrivateDirs) RemovePrivateDir(priv);
  unlink(r.Journal.c_str());
  rmdir(r.Folder.c_str());
}

// Moves every file the journal names into place; 0, or 1 when one could not be moved
// (the next request finishes the restore).
int MoveIntoPlace(const Restore& r, const Tell& tell) {
  int placed = 0;
  for (const auto& f : ReadJournal(r.Journal).Files) {
    if (!Place(f[1], f[2], f[3])) {
      tell({"error", "cannot put " + f[1] + " in place: " + std::strerror(errno) +
                         "; the next request finishes the restore"});
      return 1;
    }
    placed++;
  }
  AppendJournal(r.Journal, {"done"});
  for (const auto& [dir, priv] : r.PrivateDirs) RemovePrivateDir(priv);
  tell({"restored", std::to_string(placed), r.Folder});
  return 0;
}

}  // namespace

int RestoreEntries(const ArchiverCommand& command, const std::string& path,
                   const std::vector<ArchiveEntry>& entries,
                   const std::vector<GroupPattern>& groups,
                   const std::vector<std::string>& patterns, const GenerationsPlace& place,
                   bool dryRun, const Tell& tell) {
  Restore r{command, entries};
  std::vector<RefusedEntry> refused;
  PlanRestore(entries, groups, patterns, r.Planned, refused);
  for (const RefusedEntry& e : refused) tell({"refused", e.Name, e.Why});
  auto fail = [&](const std::string& why) {
    tell({"error", why});
    return 1;
  };
  if (r.Planned.empty()) return fail("no entry to restore matches");
  if (std::string why = CheckTargets(r); !why.empty()) return fail(why);
  if (dryRun) {
    TellWould(r.Planned, tell);
    return 0;
  }
  r.Folder = MakeReplacedFolder(place);
  if (r.Folder.empty()) return fail("cannot make a folder for the replaced files in " + place.Dir);
  r.Journal = r.Folder + "/" + kJournal;
  posix::Fd journal(HoldJournal(r.Journal, true));
  if (!journal.Valid()) {
    unlink(r.Journal.c_str());
    rmdir(r.Folder.c_str());
    return fail("cannot write the journal in " + r.Folder);
  }
  std::string why = MakePrivateDirs(r);
  if (why.empty()) why = Extract(r, path);
  if (why.empty()) why = JournalFiles(r);
  if (!why.empty()) {
    Undo(r);
    return fail(why);
  }
  EndingSignalsHeld held;
  if (!SyncFile(r.Journal) || !AppendJournal(r.Journal, {"begin"}) || !SyncFile(r.Journal)) {
    Undo(r);
    return fail("cannot write the journal in " + r.Folder);
  }
  return MoveIntoPlace(r, tell);
}

}  // namespace cmd
