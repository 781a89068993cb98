/*
 * Builds the entry list of a ZIP archive from the end of the file backwards, without reading the
 * packed data. FindDirectory searches the file's tail for the end record, which tells where the
 * central directory lies; ReadZipDirectory then loads that directory whole and walks its records.
 * Positions taken from the file are checked against the file or the loaded buffer before bytes are
 * decoded there.
 */
#include "cmd/zip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/fd.h"

namespace cmd {

namespace {

// Little-endian fields of a record.
uint64_t Field(const std::string& data, size_t at, size_t bytes) {
  // Checks no bounds: the caller makes sure that at + bytes lies within data. The highest byte
  // goes in first, so 50 4B 01 02 yields 0x02014b50.
  uint64_t value = 0;
  for (size_t i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

constexpr uint32_t kEnd = 0x06054b50;  // end of central directory
constexpr uint32_t kEnd64Locator = 0x07064b50;
constexpr uint32_t kEnd64 = 0x06064b50;
constexpr uint32_t kEntry = 0x02014b50;  // central directory entry
constexpr size_t kEndSize = 22, kLocatorSize = 20, kEnd64Size = 56, kEntrySize = 46;

// All or nothing: a short read is continued, an interrupted one repeated, and reaching the end of
// the file early is a failure.
bool ReadAt(int fd, uint64_t offset, size_t size, std::string& data) {
  data.assign(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, data.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The directory's place and its number of entries, from the end record (and the ZIP64 one
// that stands in for fields that are full).
bool FindDirectory(int fd, uint64_t fileSize, uint64_t& offset, uint64_t& size, uint64_t& count) {
  // The comment's length is a two-byte field, so the record starts within the last 22 + 65535
  // bytes.
  size_t tail = static_cast<size_t>(fileSize < kEndSize + 65535 ? fileSize : kEndSize + 65535);
  std::string data;
  if (tail < kEndSize || !ReadAt(fd, fileSize - tail, tail, data)) return false;
  // The end record is the last one whose comment reaches exactly to the end of the file.
  for (size_t at = tail - kEndSize + 1; at-- > 0;) {
    // In a tail of 100 bytes, a record without a comment matches at 78: 78 + 22 + 0 = 100. A
    // signature that merely occurs inside a comment normally fails this sum.
    if (Field(data, at, 4) != kEnd || at + kEndSize + Field(data, at + 20, 2) != tail) continue;
    count = Field(data, at + 10, 2);
    size = Field(data, at + 12, 4);
    offset = Field(data, at + 16, 4);
    if (count != 0xFFFF && size != 0xFFFFFFFF && offset != 0xFFFFFFFF) return true;
    // At counts from the start of the tail; the locator, directly before the end record, is read
    // by file offset.
    uint64_t end = fileSize - tail + at;
    std::string locator, end64;
    if (end < kLocatorSize || !ReadAt(fd, end - kLocatorSize, kLocatorSize, locator) ||
        Field(locator, 0, 4) != kEnd64Locator)
      return false;
    if (!ReadAt(fd, Field(locator, 8, 8), kEnd64Size, end64) || Field(end64, 0, 4) != kEnd64)
      return false;
    count = Field(end64, 32, 8);
    size = Field(end64, 40, 8);
    offset = Field(end64, 48, 8);
    return true;
  }
  return false;
}

}  // namespace

bool ReadZipDirectory(const std::string& path, std::vector<ZipEntry>& entries, std::string& why) {
  entries.clear();
  posix::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  uint64_t offset = 0, size = 0, count = 0;
  std::string dir;
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // The order matters: offset is checked first so that the subtraction cannot wrap, and size is
  // bounded before a buffer of that size is allocated.
  bool ok = FindDirectory(fd.Get(), fileSize, offset, size, count) && offset <= fileSize &&
            size <= fileSize - offset && ReadAt(fd.Get(), offset, static_cast<size_t>(size), dir);
  if (!ok) {
    why = "no ZIP archive, or its directory is damaged";
    return false;
  }
  size_t at = 0;
  for (uint64_t i = 0; i < count; i++) {
    // The fixed 46 bytes must be there before any of their fields is read.
    if (at + kEntrySize > dir.size() || Field(dir, at, 4) != kEntry) {
      why = "its directory is damaged";
      return false;
    }
    size_t nameLength = Field(dir, at + 28, 2), extraLength = Field(dir, at + 30, 2);
    size_t next = at + kEntrySize + nameLength + extraLength + Field(dir, at + 32, 2);
    if (next > dir.size()) {
      why = "its directory is damaged";
      return false;
    }
    ZipEntry e;
    e.Name = dir.substr(at + kEntrySize, nameLength);
    e.Time = static_cast<uint16_t>(Field(dir, at + 12, 2));
    e.Date = static_cast<uint16_t>(Field(dir, at + 14, 2));
    e.Size = Field(dir, at + 24, 4);
    // A size too large for its field is in the ZIP64 extra field, first in it.
    size_t x = at + kEntrySize + nameLength, extraEnd = x + extraLength;
    // Each extra block is a two-byte id, a two-byte length and its data. If none supplies the
    // size, 0xFFFFFFFF stays.
    while (e.Size == 0xFFFFFFFF && x + 4 <= extraEnd) {
      size_t length = Field(dir, x + 2, 2);
      if (Field(dir, x, 2) == 0x0001 && length >= 8 && x + 12 <= extraEnd)
        e.Size = Field(dir, x + 4, 8);
      x += 4 + length;
    }
    // Entries stored before a damaged record stay in the vector, so it is complete only when the
    // result is true.
    entries.push_back(e);
    at = next;
  }
  return true;
}

}  // namespace cmd
