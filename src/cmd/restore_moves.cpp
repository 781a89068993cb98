#include "cmd/restore_moves.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cmd/journal.h"
#include "posix/dos_path.h"
#include "posix/fd.h"
#include "posix/run_notes.h"
#include "posix/write_all.h"

namespace cmd {

namespace {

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

}  // namespace

void RemovePrivateDir(const std::string& dir) {
  posix::Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return;
  for (const std::string& name : posix::DirectoryEntriesAt(fd.Get()))
    unlinkat(fd.Get(), name.c_str(), 0);
  fd.Reset();
  rmdir(dir.c_str());
}

bool AppendJournal(const std::string& journal, const std::vector<std::string>& words) {
  return posix::AddNote(journal, words);
}

int HoldJournal(const std::string& journal, bool create) {
  // Whatever lies at that name: a FIFO must not hold the start.
  posix::Fd fd(open(journal.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
  struct stat st;
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
    return -1;
  return fd.Release();
}

bool SyncFile(const std::string& path) {
  posix::Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.Valid() && fsync(fd.Get()) == 0;
}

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

namespace {

// The replaced-… folders in Place's directory.
std::vector<std::string> ReplacedFolders(const GenerationsPlace& place) {
  std::vector<std::string> folders;
  posix::Fd dir(OpenGenerationsDir(place.Dir, false));
  if (!dir.Valid()) return folders;
  for (const std::string& name : posix::DirectoryEntriesAt(dir.Get()))
    if (IsReplacedFolderName(name)) folders.push_back(place.Dir + "/" + name);
  return folders;
}

// Finishes or undoes the restore whose journal is in Folder, if it was cut off.
void Recover(const std::string& folder, const Tell& tell) {
  std::string journal = folder + "/" + kJournal;
  // A restore that still runs holds its journal; so does another request finishing it.
  posix::Fd held(HoldJournal(journal, false));
  if (!held.Valid()) return;
  JournalLines j = ReadJournal(journal);
  if (j.Done || (j.Dirs.empty() && j.Files.empty())) return;
  if (!j.Begun) {
    // Cut before any file moved: nothing of the restore is in place.
    for (const std::string& priv : j.Dirs) RemovePrivateDir(priv);
    unlink(journal.c_str());
    rmdir(folder.c_str());
    tell({"recovered", "undone", folder});
    return;
  }
  bool all = true;
  for (const auto& f : j.Files) {
    struct stat st;
    if (lstat(f[2].c_str(), &st) == 0 && !Place(f[1], f[2], f[3])) all = false;
  }
  if (!all) return;
  AppendJournal(journal, {"done"});
  for (const std::string& priv : j.Dirs) RemovePrivateDir(priv);
  tell({"recovered", "completed", folder});
}

}  // namespace

void RecoverRestores(const GenerationsPlace& place, const Tell& tell) {
  for (const std::string& folder : ReplacedFolders(place)) Recover(folder, tell);
}

}  // namespace cmd
