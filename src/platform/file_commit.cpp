// The commit of a file written through the DOS services.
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
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/pc.h"
#include "posix/fd.h"
#include "posix/write_all.h"

namespace pc {
namespace {

// Ends of a temporary copy's name: ".NAME.save-XXXXXX" beside NAME. The leading dot
// and the suffix keep it from being taken for the program.
constexpr const char* kTempInfix = ".save-";
constexpr int kTempRandom = 6;

constexpr std::size_t kCopyChunk = 64 * 1024;

bool IsTempName(const std::string& entry, const std::string& name) {
  std::string prefix = "." + name + kTempInfix;
  return entry.size() == prefix.size() + kTempRandom &&
         entry.compare(0, prefix.size(), prefix) == 0;
}

// Removes copies that a save killed before its rename left behind. A copy being built
// is locked by its writer, so only the unlocked ones are stale.
void RemoveStaleTemps(int dir, const std::string& name) {
  posix::Fd scan(fcntl(dir, F_DUPFD_CLOEXEC, 3));
  if (!scan.Valid()) return;
  DIR* d = fdopendir(scan.Get());
  if (d == nullptr) return;
  scan.Release();  // the directory stream owns it now
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (IsTempName(entry, name)) stale.push_back(entry);
  }
  closedir(d);
  for (const std::string& entry : stale) {
    posix::Fd fd(openat(dir, entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.Valid()) continue;
    struct stat held {
    }, named{};
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && fstat(fd.Get(), &held) == 0 &&
        fstatat(dir, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev && S_ISREG(named.st_mode))
      unlinkat(dir, entry.c_str(), 0);
  }
}

// Creates the temporary copy's file, exclusively, and locks it against the clean-up of
// another save (on a second open file description, so that the copy can be closed and
// its close checked before the rename while the lock stays).
int CreateTemp(int dir, const std::string& name, std::string& temp, posix::Fd& fd,
               posix::Fd& lock) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = "." + name + kTempInfix;
    for (int i = 0; i < kTempRandom; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
    fd.Reset(openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.Valid()) break;
    if (errno != EEXIST) return DosError(errno, kAccessDenied);
  }
  if (!fd.Valid()) return kAccessDenied;
  lock.Reset(openat(dir, temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!lock.Valid() || flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    int e = DosError(errno, kAccessDenied);
    fd.Reset();
    lock.Reset();
    unlinkat(dir, temp.c_str(), 0);
    return e;
  }
  return 0;
}

// The copy holds every byte as the program sees the file. Where the file system shares
// blocks it is a clone of the original with only the written bytes written (the same
// whole file, synced before the rename as ever, without rewriting the rest); elsewhere
// every byte is copied.
int WriteCopy(const OpenFile& f, int fd) {
  if (f.Size == f.DiskSize && ioctl(fd, FICLONE, f.Fd) == 0) {
    for (const Patch& p : f.Patches) {
      std::vector<std::uint8_t> bytes(p.Bytes.size());
      if (int e = ReadView(f, bytes.data(), bytes.size(), p.Offset)) return e;
      if (lseek(fd, p.Offset, SEEK_SET) != p.Offset) return DosError(errno, kWriteFault);
      std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (int e = posix::WriteAll(fd, view)) return DosError(e, kWriteFault);
    }
    return 0;
  }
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

}  // namespace

// The patched copy replaces the original in one rename.
int Commit(const OpenFile& f) {
  gUnsyncedDirectory.clear();
  gLastCloseRefusal = Refusal::None;
  if (f.Patches.empty()) return 0;
  posix::Fd dir(open(f.Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return DosError(errno, kPathNotFound);
  RemoveStaleTemps(dir.Get(), f.Name);

  std::string temp;
  posix::Fd fd, lock;
  int e = Refused(CreateTemp(dir.Get(), f.Name, temp, fd, lock), Refusal::DirectoryNotWritable);
  if (e != 0) return e;
  e = WriteCopy(f, fd.Get());
  // The owner first: changing it clears set-id bits, which the mode would then keep. Both
  // before the sync, so that the copy is on the disk with them.
  if (e == 0 && fchown(fd.Get(), f.Opened.st_uid, f.Opened.st_gid) != 0)
    e = Refused(DosError(errno, kAccessDenied), Refusal::OwnerNotKept);
  if (e == 0 && fchmod(fd.Get(), f.Opened.st_mode & 07777) != 0)
    e = Refused(DosError(errno, kAccessDenied), Refusal::OwnerNotKept);
  if (e == 0 && fsync(fd.Get()) != 0) e = DosError(errno, kWriteFault);
  if (int closed = fd.Close(); closed != 0 && e == 0) e = DosError(closed, kWriteFault);

  // The original must still be the file that was read: another program may have
  // replaced or linked it meanwhile, and its work must not be overwritten.
  struct stat now {};
  if (e == 0) {
    if (fstatat(dir.Get(), f.Name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
      e = DosError(errno, kFileNotFound);
    else if (now.st_dev != f.Opened.st_dev || now.st_ino != f.Opened.st_ino ||
             now.st_size != f.Opened.st_size || now.st_nlink != 1)
      e = Refused(kAccessDenied, Refusal::Replaced);
  }
  if (e == 0 && renameat(dir.Get(), temp.c_str(), dir.Get(), f.Name.c_str()) != 0)
    e = Refused(DosError(errno, kAccessDenied),
                errno == EACCES ? Refusal::DirectoryNotWritable : Refusal::NotReplaceable);
  if (e != 0) unlinkat(dir.Get(), temp.c_str(), 0);
  lock.Reset();
  // The rename stands either way: the file is saved, only the directory's new entry may
  // not be on the disk yet. Some file systems cannot sync a directory at all.
  if (e == 0 && fsync(dir.Get()) != 0 && errno != EINVAL) gUnsyncedDirectory = f.Dir;
  return e;
}

std::string_view UnsyncedDirectory() { return gUnsyncedDirectory; }
Refusal LastCloseRefusal() { return gLastCloseRefusal; }

}  // namespace pc
