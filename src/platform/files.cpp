// DOS file services on a POSIX host.
//
// A file opened for reading and writing is never written in place: a running
// executable cannot be opened for writing here, and a file rewritten in place is
// half-written if the program dies in the middle. Instead the writes are kept in
// memory (reads see them, as they would on DOS) and FileClose builds the patched copy
// beside the original in a temporary file, syncs it, gives it the original's owner and
// mode and renames it over the original in one step. The file is therefore always
// either the old or the new one, byte for byte what the in-place writes would have
// made of it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "posix/fd.h"
#include "posix/monotonic_clock.h"
#include "posix/write_all.h"

namespace pc {
namespace {

struct Patch {
  std::int64_t Offset;
  std::vector<std::uint8_t> Bytes;
};

struct OpenFile {
  bool InUse = false;
  int Fd = -1;
  int Mode = kReadOnly;
  std::int64_t Position = 0;
  std::int64_t Size = 0;      // as the program sees it: written bytes included
  std::int64_t DiskSize = 0;  // of the file as it was opened
  struct stat Opened {};
  std::string Dir;   // of the resolved path: the copy is made there
  std::string Name;  // the file's name in Dir
  std::vector<Patch> Patches;
};

// DOS numbers handles from 5 on (0-4 are its standard devices) and gives a program
// 15 more by default.
constexpr int kFirstHandle = 5;
constexpr int kMaxFiles = 15;
OpenFile gFiles[kMaxFiles];

// Ends of a temporary copy's name: ".NAME.save-XXXXXX" beside NAME. The leading dot
// and the suffix keep it from being taken for the program.
constexpr const char* kTempInfix = ".save-";
constexpr int kTempRandom = 6;

constexpr std::size_t kCopyChunk = 64 * 1024;

OpenFile* Lookup(int handle) {
  int i = handle - kFirstHandle;
  if (i < 0 || i >= kMaxFiles || !gFiles[i].InUse) return nullptr;
  return &gFiles[i];
}

// Reads exactly Count bytes at Offset; a file that ends sooner is a read fault.
int ReadAt(int fd, std::uint8_t* buffer, std::size_t count, std::int64_t offset) {
  while (count > 0) {
    ssize_t n = pread(fd, buffer, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosError(errno, kReadFault);
    if (n == 0) return kReadFault;
    buffer += n;
    count -= static_cast<std::size_t>(n);
    offset += n;
  }
  return 0;
}

// The file's bytes from Offset as the program sees them: the disk, zeros where a write
// went beyond its end, and the writes in the order they were made.
int ReadView(const OpenFile& f, std::uint8_t* buffer, std::size_t count, std::int64_t offset) {
  std::int64_t end = offset + static_cast<std::int64_t>(count);
  std::int64_t fromDisk = std::min(end, f.DiskSize) - offset;
  if (fromDisk > 0) {
    if (int e = ReadAt(f.Fd, buffer, static_cast<std::size_t>(fromDisk), offset)) return e;
  } else {
    fromDisk = 0;
  }
  std::memset(buffer + fromDisk, 0, count - static_cast<std::size_t>(fromDisk));
  for (const Patch& p : f.Patches) {
    std::int64_t pEnd = p.Offset + static_cast<std::int64_t>(p.Bytes.size());
    std::int64_t from = std::max(offset, p.Offset);
    std::int64_t to = std::min(end, pEnd);
    if (from < to)
      std::memcpy(buffer + (from - offset), p.Bytes.data() + (from - p.Offset),
                  static_cast<std::size_t>(to - from));
  }
  return 0;
}

bool SplitPath(const std::string& path, std::string& dir, std::string& name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  return !name.empty();
}

bool IsTempName(const std::string& entry, const std::string& name) {
  std::string prefix = "." + name + kTempInfix;
  return entry.size() == prefix.size() + kTempRandom &&
         entry.compare(0, prefix.size(), prefix) == 0;
}

// Removes copies that a save killed before its rename left behind. A copy being built
// is locked by its writer, so only the unlocked ones are stale.
void RemoveStaleTemps(int dir, const std::string& name) {
  int scan = fcntl(dir, F_DUPFD_CLOEXEC, 3);
  if (scan < 0) return;
  DIR* d = fdopendir(scan);
  if (d == nullptr) {
    close(scan);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (IsTempName(entry, name)) stale.push_back(entry);
  }
  closedir(d);
  for (const std::string& entry : stale) {
    int fd = openat(dir, entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
        fstatat(dir, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev && S_ISREG(named.st_mode))
      unlinkat(dir, entry.c_str(), 0);
    close(fd);
  }
}

// Creates the temporary copy's file, exclusively, and locks it against the clean-up of
// another save (on a second open file description, so that the copy can be closed and
// its close checked before the rename while the lock stays).
int CreateTemp(int dir, const std::string& name, std::string& temp, int& fd, int& lockFd) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = "." + name + kTempInfix;
    for (int i = 0; i < kTempRandom; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
    fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST) return DosError(errno, kAccessDenied);
  }
  if (fd < 0) return kAccessDenied;
  lockFd = openat(dir, temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    int e = DosError(errno, kAccessDenied);
    close(fd);
    if (lockFd >= 0) close(lockFd);
    unlinkat(dir, temp.c_str(), 0);
    fd = lockFd = -1;
    return e;
  }
  return 0;
}

int WriteCopy(const OpenFile& f, int fd) {
  std::vector<std::uint8_t> chunk(kCopyChunk);
  for (std::int64_t at = 0; at < f.Size; at += static_cast<std::int64_t>(kCopyChunk)) {
    std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kCopyChunk), f.Size - at));
    if (int e = ReadView(f, chunk.data(), n, at)) return e;
    std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), n);
    if (int e = posix::WriteAll(fd, bytes)) return DosError(e, kWriteFault);
  }
  return 0;
}

std::string gUnsyncedDirectory;

Refusal gLastCloseRefusal = Refusal::None;

// The reason kept for an access refusal on the way to the rename.
int Refused(int e, Refusal reason) {
  if (e == kAccessDenied) gLastCloseRefusal = reason;
  return e;
}

// Puts the written bytes in place: the patched copy replaces the original in one rename.
int Commit(const OpenFile& f) {
  int dir = open(f.Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return DosError(errno, kPathNotFound);
  RemoveStaleTemps(dir, f.Name);

  std::string temp;
  int fd = -1, lockFd = -1;
  int e = Refused(CreateTemp(dir, f.Name, temp, fd, lockFd), Refusal::DirectoryNotWritable);
  if (e != 0) {
    close(dir);
    return e;
  }
  e = WriteCopy(f, fd);
  // The owner first: changing it clears set-id bits, which the mode would then keep. Both
  // before the sync, so that the copy is on the disk with them.
  if (e == 0 && fchown(fd, f.Opened.st_uid, f.Opened.st_gid) != 0)
    e = Refused(DosError(errno, kAccessDenied), Refusal::OwnerNotKept);
  if (e == 0 && fchmod(fd, f.Opened.st_mode & 07777) != 0)
    e = Refused(DosError(errno, kAccessDenied), Refusal::OwnerNotKept);
  if (e == 0 && fsync(fd) != 0) e = DosError(errno, kWriteFault);
  if (close(fd) != 0 && e == 0) e = DosError(errno, kWriteFault);

  // The original must still be the file that was read: another program may have
  // replaced or linked it meanwhile, and its work must not be overwritten.
  struct stat now {};
  if (e == 0) {
    if (fstatat(dir, f.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
      e = DosError(errno, kFileNotFound);
    else if (now.st_dev != f.Opened.st_dev || now.st_ino != f.Opened.st_ino ||
             now.st_size != f.Opened.st_size || now.st_nlink != 1)
      e = Refused(kAccessDenied, Refusal::Replaced);
  }
  if (e == 0 && renameat(dir, temp.c_str(), dir, f.Name.c_str()) != 0)
    e = Refused(DosError(errno, kAccessDenied),
                errno == EACCES ? Refusal::DirectoryNotWritable : Refusal::NotReplaceable);
  if (e != 0) unlinkat(dir, temp.c_str(), 0);
  close(lockFd);
  // The rename stands either way: the file is saved, only the directory's new entry may
  // not be on the disk yet. Some file systems cannot sync a directory at all.
  if (e == 0 && fsync(dir) != 0 && errno != EINVAL) gUnsyncedDirectory = f.Dir;
  close(dir);
  return e;
}

// What replacing the file by a renamed copy would lose: it would part from its other
// names, drop set-id bits (the copy is made by this user) and file capabilities.
OpenRefusal UnsafeReplace(const struct stat& st, int fd) {
  if (st.st_nlink > 1) return {Refusal::HardLinks, static_cast<std::uint32_t>(st.st_nlink)};
  if (st.st_mode & (S_ISUID | S_ISGID)) return {Refusal::SetIdBits, 0};
  if (fgetxattr(fd, "security.capability", nullptr, 0) >= 0) return {Refusal::Capabilities, 0};
  return {Refusal::None, 0};
}

OpenRefusal gLastRefusal{Refusal::None, 0};

}  // namespace

int DosError(int err, int fallback) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return kAccessDenied;
    case EROFS:
      return kWriteProtected;
    case ENOSPC:
    case EDQUOT:
      return kWriteFault;
    case ENOMEM:
    case E2BIG:
      return kNotEnoughMemory;
    case ENOEXEC:
      return kInvalidFormat;
    default:
      return fallback;
  }
}

OpenRefusal LastOpenRefusal() { return gLastRefusal; }
Refusal LastCloseRefusal() { return gLastCloseRefusal; }

int FileOpen(std::string_view path, int mode, int& handle) {
  handle = -1;
  gLastRefusal = {Refusal::None, 0};
  CurrentHost().Present();  // the screen is shown before anything that may wait
  if (mode != kReadOnly && mode != kReadWrite) return kInvalidAccess;
  int slot = 0;
  while (slot < kMaxFiles && gFiles[slot].InUse) ++slot;
  if (slot == kMaxFiles) return kTooManyFiles;
  if (path.empty()) return kFileNotFound;

  std::string name(path);
  if (mode == kReadWrite) {
    // The copy must replace the file itself, not a symbolic link on the way to it.
    char real[PATH_MAX];
    if (realpath(name.c_str(), real) == nullptr) return DosError(errno, kFileNotFound);
    name = real;
  }
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return DosError(errno, kFileNotFound);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  OpenFile f;
  if (mode == kReadWrite) {
    gLastRefusal = UnsafeReplace(st, fd);
    if (gLastRefusal.Reason != Refusal::None) {
      close(fd);
      return kAccessDenied;
    }
    SplitPath(name, f.Dir, f.Name);
  }
  f.InUse = true;
  f.Fd = fd;
  f.Mode = mode;
  f.Size = f.DiskSize = st.st_size;
  f.Opened = st;
  gFiles[slot] = std::move(f);
  handle = kFirstHandle + slot;
  return 0;
}

int FileSize(int handle, std::int32_t& size) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->Size > INT32_MAX) return kReadFault;
  size = static_cast<std::int32_t>(f->Size);
  return 0;
}

int FileSeek(int handle, std::int32_t position) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (position < 0) return kNegativeSeek;
  f->Position = position;
  return 0;
}

// As on DOS, a read at the end of the file succeeds with fewer bytes (or none).
int FileRead(int handle, void* buffer, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  std::int64_t n = std::min<std::int64_t>(count, f->Size - f->Position);
  if (n <= 0) return 0;
  if (int e = ReadView(*f, static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(n),
                       f->Position))
    return e;
  f->Position += n;
  got = static_cast<std::uint16_t>(n);
  return 0;
}

// A write of no bytes changes nothing (DOS would cut the file there; nothing here
// needs that).
int FileWrite(int handle, const void* buffer, std::uint16_t count) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  if (f->Mode != kReadWrite) return kAccessDenied;
  if (count == 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  f->Patches.push_back(Patch{f->Position, std::vector<std::uint8_t>(bytes, bytes + count)});
  f->Position += count;
  f->Size = std::max(f->Size, f->Position);
  return 0;
}

std::string_view UnsyncedDirectory() { return gUnsyncedDirectory; }

int FileClose(int handle) {
  gUnsyncedDirectory.clear();
  gLastCloseRefusal = Refusal::None;
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  int e = f->Patches.empty() ? 0 : Commit(*f);
  close(f->Fd);
  *f = OpenFile();
  return e;
}

// The lock is on the program's directory: it stays the same inode when a save renames
// a new executable into it, needs no file of its own that could be left behind, and
// can be taken where the directory is not writable. The descriptor is close-on-exec,
// so the archivers never hold it; the process's end releases it.
int LockProgram(int timeoutMs) {
  static posix::Fd held;
  if (held.Valid()) return 0;
  CurrentHost().Present();
  std::string path(ProgramPath());
  if (path.empty()) return kFileNotFound;
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) != nullptr) path = real;
  std::string dir, name;
  SplitPath(path, dir, name);
  posix::Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return DosError(errno, kPathNotFound);

  long long start = posix::NowMs();
  for (;;) {
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
      held = std::move(fd);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return DosError(errno, kAccessDenied);
    if (posix::NowMs() - start >= timeoutMs) return kLockViolation;
    timespec pause = posix::WaitOf(10);
    nanosleep(&pause, nullptr);
  }
}

}  // namespace pc
