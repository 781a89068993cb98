#include "cmd/journal.h"

#include <dirent.h>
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
#include "posix/fd.h"
#include "posix/run_notes.h"
#include "posix/write_all.h"

namespace cmd {

namespace {

constexpr char kJournal[] = "journal";

// Removes the private directory Dir and the files in it, by its descriptor.
void RemovePrivateDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return;
  }
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      unlinkat(fd, e->d_name, 0);
  closedir(d);
  rmdir(dir.c_str());
}

bool AppendJournal(const std::string& journal, const std::vector<std::string>& words) {
  return posix::AddNote(journal, words);
}

bool SyncFile(const std::string& path) {
  posix::Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.Valid() && fsync(fd.Get()) == 0;
}

// Keeps the file Target as Saved (a new name in the replaced folder): a second link, or a
// copy where the folder is on another file system.
bool Save(const std::string& target, const std::string& saved) {
  if (link(target.c_str(), saved.c_str()) == 0) return true;
  if (errno != EXDEV && errno != EPERM && errno != EMLINK) return false;
  // Copied under another name first: a cut copy is never taken for the saved file.
  std::string part = saved + ".part";
  unlink(part.c_str());
  posix::Fd in(open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  posix::Fd out(open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!in.Valid() || !out.Valid()) return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(in.Get(), buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || posix::WriteAll(out.Get(), std::string_view(buf, static_cast<size_t>(n))) != 0)
      return false;
  }
  struct stat st;
  if (fstat(in.Get(), &st) == 0) {
    fchmod(out.Get(), st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.Get(), times);
  }
  return fsync(out.Get()) == 0 && out.Close() == 0 && rename(part.c_str(), saved.c_str()) == 0;
}

// Moves one extracted file into place (the replaced one saved first, if it is not yet):
// the replaced file's owner and mode, the current time.
bool Place(const std::string& target, const std::string& extracted, const std::string& saved) {
  struct stat now;
  bool exists = lstat(target.c_str(), &now) == 0;
  struct stat kept;
  if (exists && saved != "-" && lstat(saved.c_str(), &kept) != 0 && !Save(target, saved))
    return false;
  if (exists) {
    if (chown(extracted.c_str(), now.st_uid, now.st_gid) != 0 && errno != EPERM) return false;
    chmod(extracted.c_str(), now.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    chmod(extracted.c_str(), 0666 & ~mask);
  }
  utimensat(AT_FDCWD, extracted.c_str(), nullptr, 0);
  SyncFile(extracted);
  return rename(extracted.c_str(), target.c_str()) == 0;
}

struct JournalLines {
  std::vector<std::string> Dirs;
  std::vector<std::vector<std::string>> Files;  // "file", target, extracted, saved
  bool Begun = false;
  bool Done = false;
};

JournalLines ReadJournal(const std::string& journal) {
  JournalLines j;
  for (const auto& words : posix::ReadNotes(journal)) {
    if (words[0] == "dir" && words.size() == 2) j.Dirs.push_back(words[1]);
    if (words[0] == "file" && words.size() == 4) j.Files.push_back(words);
    if (words[0] == "begin") j.Begun = true;
    if (words[0] == "done") j.Done = true;
  }
  return j;
}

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

}  // namespace

int RestoreEntries(const ArchiverCommand& command, const std::string& path,
                   const std::vector<ArchiveEntry>& entries,
                   const std::vector<GroupPattern>& groups,
                   const std::vector<std::string>& patterns, const GenerationsPlace& place,
                   bool dryRun, const Tell& tell) {
  std::vector<PlannedFile> planned;
  std::vector<RefusedEntry> refused;
  PlanRestore(entries, groups, patterns, planned, refused);
  for (const RefusedEntry& r : refused) tell({"refused", r.Name, r.Why});
  auto fail = [&](const std::string& why) {
    tell({"error", why});
    return 1;
  };
  if (planned.empty()) return fail("no entry to restore matches");
  // Every target directory must take the files, and every file there be a plain one.
  std::map<std::string, std::vector<size_t>> byDir;
  for (size_t k = 0; k < planned.size(); k++) {
    const PlannedFile& p = planned[k];
    std::string target = p.Dir + "/" + p.Name;
    struct stat st;
    if (stat(p.Dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(p.Dir.c_str(), W_OK) != 0)
      return fail("cannot write the directory " + p.Dir);
    if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return fail(target + " is not a plain file; nothing was restored");
    if (ExtractName(command, entries[p.Entry].Name).empty())
      return fail(entries[p.Entry].Name + ": the extractor cannot be given this name");
    byDir[p.Dir].push_back(k);
  }
  if (dryRun) {
    for (const PlannedFile& p : planned) {
      struct stat st;
      std::string target = p.Dir + "/" + p.Name;
      tell({"would", target, lstat(target.c_str(), &st) == 0 ? "replaces" : "new"});
    }
    return 0;
  }
  std::string folder = MakeReplacedFolder(place);
  if (folder.empty()) return fail("cannot make a folder for the replaced files in " + place.Dir);
  std::string journal = folder + "/" + kJournal;
  std::map<std::string, std::string> privateDirs;
  auto undo = [&](const std::string& why) {
    for (const auto& [dir, priv] : privateDirs) RemovePrivateDir(priv);
    unlink(journal.c_str());
    rmdir(folder.c_str());
    return fail(why);
  };
  for (const auto& [dir, members] : byDir) {
    std::string pattern = dir + "/.kestrova-restore-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return undo("cannot make a private directory in " + dir);
    privateDirs[dir] = name.data();
    if (!AppendJournal(journal, {"dir", name.data()}))
      return undo("cannot write the journal in " + folder);
  }
  for (const auto& [dir, members] : byDir) {
    const std::string& priv = privateDirs[dir];
    std::string extractor = FindProgram(ExtractorOf(command));
    if (extractor.empty())
      return undo("the extractor " + std::string(ExtractorOf(command)) + " is not installed");
    std::vector<std::string> args = ExtractWords(command);
    args.push_back(path);
    for (size_t k : members) args.push_back(ExtractName(command, entries[planned[k].Entry].Name));
    std::string output = posix::PrivateDirectory() + "/extract-" + std::to_string(getpid());
    int status = Spawn(command, extractor, args, priv, "", output);
    unlink(output.c_str());
    if (status != 0)
      return undo("the extractor failed (exit " + std::to_string(status) +
                  "); nothing was restored");
    for (size_t k : members) {
      struct stat st;
      std::string out = priv + "/" + planned[k].Name;
      if (lstat(out.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          st.st_size != entries[planned[k].Entry].Size)
        return undo(entries[planned[k].Entry].Name +
                    " did not come out whole; nothing was restored");
    }
  }
  std::map<std::string, int> savedNames;
  for (const PlannedFile& p : planned) {
    std::string target = p.Dir + "/" + p.Name;
    struct stat st;
    std::string saved = "-";
    if (lstat(target.c_str(), &st) == 0) {
      // Two groups' directories may hold files of one name: the second gets a number.
      int n = savedNames[posix::FoldName(p.Name)]++;
      saved = folder + "/" + (n == 0 ? p.Name : std::to_string(n + 1) + "-" + p.Name);
    }
    if (!AppendJournal(journal, {"file", target, privateDirs[p.Dir] + "/" + p.Name, saved}))
      return undo("cannot write the journal in " + folder);
  }
  EndingSignalsHeld held;
  if (!SyncFile(journal) || !AppendJournal(journal, {"begin"}) || !SyncFile(journal))
    return undo("cannot write the journal in " + folder);
  int placed = 0;
  for (const auto& f : ReadJournal(journal).Files) {
    if (!Place(f[1], f[2], f[3])) {
      tell({"error", "cannot put " + f[1] + " in place: " + std::strerror(errno) +
                         "; the next request finishes the restore"});
      return 1;
    }
    placed++;
  }
  AppendJournal(journal, {"done"});
  for (const auto& [dir, priv] : privateDirs) RemovePrivateDir(priv);
  tell({"restored", std::to_string(placed), folder});
  return 0;
}

void RecoverRestores(const GenerationsPlace& place, const Tell& tell) {
  posix::Fd dir(OpenGenerationsDir(place.Dir, false));
  if (!dir.Valid()) return;
  int fd = dup(dir.Get());
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (d == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  std::vector<std::string> folders;
  while (dirent* e = readdir(d))
    if (IsReplacedFolderName(e->d_name)) folders.push_back(place.Dir + "/" + e->d_name);
  closedir(d);
  for (const std::string& folder : folders) {
    std::string journal = folder + "/" + kJournal;
    JournalLines j = ReadJournal(journal);
    if (j.Done || (j.Dirs.empty() && j.Files.empty())) continue;
    if (!j.Begun) {
      // Cut before any file moved: nothing of the restore is in place.
      for (const std::string& priv : j.Dirs) RemovePrivateDir(priv);
      unlink(journal.c_str());
      rmdir(folder.c_str());
      tell({"recovered", "undone", folder});
      continue;
    }
    bool all = true;
    for (const auto& f : j.Files) {
      struct stat st;
      if (lstat(f[2].c_str(), &st) == 0 && !Place(f[1], f[2], f[3])) all = false;
    }
    if (!all) continue;
    AppendJournal(journal, {"done"});
    for (const std::string& priv : j.Dirs) RemovePrivateDir(priv);
    tell({"recovered", "completed", folder});
  }
}

}  // namespace cmd
