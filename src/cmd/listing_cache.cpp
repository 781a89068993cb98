#include "cmd/listing_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "posix/fd.h"
#include "posix/write_all.h"

namespace cmd {

namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Far more than the names of the largest backup (50,000 names of 100 bytes are 5 MB).
constexpr off_t kLargestListing = 256 << 20;

// The entry's first line: what it was listed with and from.
std::string Header(std::string_view word, const ArchiveIdentity& id) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, " %ju %ju %jd %jd.%09ld %jd.%09ld",
                static_cast<uintmax_t>(id.Device), static_cast<uintmax_t>(id.Inode),
                static_cast<intmax_t>(id.Size), static_cast<intmax_t>(id.Modified.tv_sec),
                id.Modified.tv_nsec, static_cast<intmax_t>(id.Changed.tv_sec), id.Changed.tv_nsec);
  return "kestrova-cmd listing 1 " + std::string(word) + numbers + "\n";
}

}  // namespace

ArchiveIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool IdentityOf(const std::string& path, ArchiveIdentity& identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  identity = IdentityOf(st);
  return true;
}

bool SameContents(const ArchiveIdentity& a, const ArchiveIdentity& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
         SameTime(a.Modified, b.Modified);
}

bool SameIdentity(const ArchiveIdentity& a, const ArchiveIdentity& b) {
  return SameContents(a, b) && SameTime(a.Changed, b.Changed);
}

std::string ListingCacheFile(const std::string& dir, const std::string& archive) {
  uint64_t hash = 14695981039346656037u;  // 64-bit FNV-1a
  for (unsigned char c : archive) hash = (hash ^ c) * 1099511628211u;
  char name[20];
  std::snprintf(name, sizeof name, "%016jx", static_cast<uintmax_t>(hash));
  return dir + "/" + name;
}

bool ReadListing(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                 std::set<std::string>& names) {
  // Whatever lies there: a FIFO must not hold the step, nor a huge file fill its memory.
  posix::Fd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kLargestListing)
    return false;
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd.Get(), buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  fd.Reset();
  std::string header = Header(word, identity);
  if (n != 0 || text.compare(0, header.size(), header) != 0 || text.back() != '\n') return false;
  names.clear();
  for (size_t start = header.size(); start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == start) return false;
    names.emplace(text, start, end - start);
    start = end + 1;
  }
  return true;
}

void StoreListing(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                  const std::set<std::string>& names) {
  std::string text = Header(word, identity);
  for (const std::string& name : names) {
    if (name.empty() || name.find('\n') != std::string::npos) return ForgetListing(file);
    text += name;
    text += '\n';
  }
  // Written beside it and renamed over it: a reader finds the old entry or the new one.
  std::string temp = file + ".XXXXXX";
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return ForgetListing(file);
  bool ok = posix::WriteAll(fd, text) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok || rename(pattern.data(), file.c_str()) != 0) {
    unlink(pattern.data());
    ForgetListing(file);
  }
}

void ForgetListing(const std::string& file) {
  if (!file.empty()) unlink(file.c_str());
}

}  // namespace cmd
