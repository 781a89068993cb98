// DOS file services on a POSIX host: the handle table. A file opened for reading and
// writing is never written in place: the writes are kept in memory, where reads see
// them as they would on DOS, and FileClose commits them all at once (file_commit.cpp).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace pc {
namespace {

// DOS numbers handles from 5 on (0-4 are its standard devices) and gives a program
// 15 more by default.
constexpr int kFirstHandle = 5;
constexpr int kMaxFiles = 15;
OpenFile gFiles[kMaxFiles];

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

OpenRefusal LastOpenRefusal() { return gLastRefusal; }

int OpenRegular(const std::string& path, int& fd, struct stat& st) {
  gLastRefusal = {Refusal::None, 0};
  // Not blocking, so that a FIFO cannot hold the open; a regular file reads the same.
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return DosError(errno, kFileNotFound);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return 0;
  close(fd);
  fd = -1;
  gLastRefusal = {Refusal::NotRegular, 0};
  return kAccessDenied;
}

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
  int fd = -1;
  struct stat st {};
  if (int e = OpenRegular(name, fd, st)) return e;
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

int FileClose(int handle) {
  OpenFile* f = Lookup(handle);
  if (f == nullptr) return kInvalidHandle;
  int e = Commit(*f);
  close(f->Fd);
  *f = OpenFile();
  return e;
}

}  // namespace pc
