#include "cmd/work_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmd/child.h"
#include "posix/dos_path.h"
#include "posix/fd.h"
#include "posix/monotonic_clock.h"

namespace cmd {

namespace {

std::string DirOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// ".NAME.kestrova": the beginning of every work directory's name of the archive NAME.
std::string WorkPrefix(const std::string& file) { return "." + NameOf(file) + ".kestrova"; }

constexpr char kUnique[] = ".XXXXXX";
constexpr char kLock[] = ".lock";

bool OwnedHere(uid_t owner) { return owner == geteuid(); }

// A link may be followed when it is this user's or root's and lies where no one else can
// put another in its place (a sticky directory lets no one replace another's entry).
bool SafeLink(const std::string& link, const struct stat& st, std::string& why) {
  struct stat dir;
  std::string where = DirOf(link);
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    why = "it is a link of another user's";
  } else if (stat(where.empty() ? "." : where.c_str(), &dir) != 0) {
    why = std::string("its directory: ") + std::strerror(errno);
  } else if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (dir.st_mode & S_ISVTX) == 0) {
    why = "it is a link in a directory that others may change";
  } else {
    return true;
  }
  return false;
}

// File in its directory's shortest spelling (no "..", no link), so that however the
// archive is reached, its lock and work directories are the same files.
void Canonical(std::string& file) {
  std::string dir = DirOf(file);
  char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (real == nullptr) return;
  std::string path = real;
  std::free(real);
  file = (path == "/" ? path : path + "/") + NameOf(file);
}

// Removes the entry Name of the open directory Dir (shown as Shown) and, when it is a
// directory on the file system Device, everything in it first. It opens nothing by a path
// but one name in a directory it holds open, and never follows a link: a directory that is
// swapped for a link meanwhile is found so by the open, and the link itself goes.
bool RemoveAt(int dir, const std::string& name, dev_t device, const std::string& shown,
              std::string& why) {
  struct stat st;
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    why = shown + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    if (st.st_dev != device) {
      why = shown + ": another file system is mounted there";
      return false;
    }
    posix::Fd fd(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Valid()) {
      struct stat opened;
      bool ok = fstat(fd.Get(), &opened) == 0 && opened.st_dev == device;
      // A directory of this user's that it may not change (an archiver's 0500 copy) is
      // given back to it first.
      if (ok && OwnedHere(opened.st_uid) && (opened.st_mode & S_IRWXU) != S_IRWXU)
        fchmod(fd.Get(), (opened.st_mode & 07777) | S_IRWXU);
      for (const std::string& entry :
           ok ? posix::DirectoryEntriesAt(fd.Get()) : std::vector<std::string>{})
        ok = RemoveAt(fd.Get(), entry, device, shown + "/" + entry, why) && ok;
      fd.Reset();
      if (!ok) {
        if (why.empty()) why = shown + ": another file system is mounted there";
        return false;
      }
    } else if (errno != ELOOP && errno != ENOTDIR) {
      why = shown + ": " + std::strerror(errno);
      return false;
    }
  }
  // A directory now empty; or a file, or the link that took a directory's place.
  if (unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT)
    return true;
  if (errno == EISDIR || errno == ENOTDIR)  // swapped once more: the other kind
    if (unlinkat(dir, name.c_str(), errno == EISDIR ? AT_REMOVEDIR : 0) == 0) return true;
  why = shown + ": " + std::strerror(errno);
  return false;
}

// The directory Where, open, and the file system it is on (Device); invalid (and why)
// when it cannot be opened.
posix::Fd OpenDirectory(const std::string& where, dev_t& device, std::string& why) {
  posix::Fd dir(open(where.empty() ? "." : where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!dir.Valid() || fstat(dir.Get(), &st) != 0) {
    why = where + ": " + std::strerror(errno);
    return posix::Fd();
  }
  device = st.st_dev;
  return dir;
}

// Seconds the lock is waited for.
long LockWait() {
  const char* text = std::getenv("KESTROVA_LOCK_WAIT");
  char* end = nullptr;
  long seconds = text != nullptr ? std::strtol(text, &end, 10) : -1;
  return text != nullptr && *text != '\0' && *end == '\0' && seconds >= 0 ? seconds : 600;
}

}  // namespace

bool ArchiveFile(const std::string& archive, std::string& file) {
  file = archive;
  std::string why;
  for (int hops = 0;; hops++) {
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) {
      if (errno == ENOENT && hops == 0) {  // a new archive
        Canonical(file);
        return true;
      }
      why = errno == ENOENT ? "it is a link to " + file + ", which is not there"
                            : file + ": " + std::strerror(errno);
      break;
    }
    if (S_ISREG(st.st_mode)) {
      if (hops == 0 || OwnedHere(st.st_uid)) {
        Canonical(file);
        return true;
      }
      why = "it is a link to " + file + ", a file of another user's";
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      why = (hops == 0 ? std::string("it") : "it is a link to " + file + ", which") +
            " is not a regular file";
      break;
    }
    if (hops == 40) {
      why = "too many links";
      break;
    }
    if (!SafeLink(file, st, why)) break;
    char target[PATH_MAX];
    ssize_t n = readlink(file.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
      why = file + ": the link changed while it was read";
      break;
    }
    std::string to(target, static_cast<size_t>(n));
    file = to[0] == '/' ? to : DirOf(file) + to;
  }
  Say("kestrova-cmd: " + archive + " is not updated: " + why);
  return false;
}

int LockArchive(const std::string& file) {
  std::string path = DirOf(file) + WorkPrefix(file) + kLock;
  long long deadline = posix::NowMs() + LockWait() * 1000LL;
  bool said = false;
  while (CaughtSignal() == 0) {
    posix::Fd fd(
        open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    struct stat held, named;
    if (!fd.Valid() || fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) {
      Say("kestrova-cmd: cannot lock " + file + " with " + path + ": " +
          (!fd.Valid() ? std::strerror(errno) : "it is not a regular file"));
      return -1;
    }
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
      // The lock counts only while it is the file at that name.
      if (lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
          named.st_ino == held.st_ino)
        return fd.Release();
    } else if (errno != EWOULDBLOCK) {
      Say("kestrova-cmd: cannot lock " + file + " with " + path + ": " + std::strerror(errno));
      return -1;
    } else if (posix::NowMs() >= deadline) {
      Say("kestrova-cmd: " + file + " is not updated: another step held its lock " + path +
          " for " + std::to_string(LockWait()) + " s (KESTROVA_LOCK_WAIT)");
      return -1;
    } else if (!said) {
      Say("kestrova-cmd: another step is updating " + file + "; waiting for it");
      said = true;
    }
    fd.Reset();
    usleep(50000);
  }
  return -1;
}

std::vector<std::string> ClearCutSteps(const std::string& file) {
  std::string where = DirOf(file);
  std::string prefix = WorkPrefix(file);
  dev_t device;
  std::string why;
  posix::Fd dir = OpenDirectory(where, device, why);
  if (!dir.Valid()) return {};
  bool cleared = false;
  std::vector<std::string> names = posix::DirectoryEntriesAt(dir.Get());
  for (const std::string& name : names) {
    // ".NAME.kestrova" (as an older release made it) or ".NAME.kestrova.XXXXXX".
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        (name.size() != prefix.size() && name.size() != prefix.size() + sizeof kUnique - 1) ||
        name == prefix + kLock)
      continue;
    struct stat st;
    if (fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || !OwnedHere(st.st_uid)) {
      Say("kestrova-cmd: " + where + name + " is not a work directory of this user's; left alone");
      continue;
    }
    if (RemoveAt(dir.Get(), name, device, where + name, why))
      cleared = true;
    else
      Say("kestrova-cmd: cannot clear the work directory " + where + name +
          " that an earlier step left: " + why);
  }
  if (cleared)
    Say("kestrova-cmd: an earlier step on " + file +
        " was cut off; the archive is as it was before it");
  return names;
}

std::string WorkDirPattern(const std::string& file) {
  return DirOf(file) + WorkPrefix(file) + kUnique;
}

std::string MakeWorkDir(const std::string& file) {
  std::string pattern = WorkDirPattern(file);
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  if (mkdtemp(path.data()) == nullptr) {
    Say("kestrova-cmd: cannot make a work directory " + pattern + ": " + std::strerror(errno));
    return {};
  }
  return path.data();
}

bool RemoveWorkDir(const std::string& path) {
  dev_t device;
  std::string why;
  posix::Fd dir = OpenDirectory(DirOf(path), device, why);
  if (dir.Valid() && RemoveAt(dir.Get(), NameOf(path), device, path, why)) return true;
  Say("kestrova-cmd: cannot remove the work directory " + path + ": " + why);
  return false;
}

}  // namespace cmd
