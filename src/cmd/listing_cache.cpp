#include "cmd/listing_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

std::string IdentityText(const ArchiveIdentity& id, char blank) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%ju%c%ju%c%jd%c%jd.%09ld%c%jd.%09ld",
                static_cast<uintmax_t>(id.Device), blank, static_cast<uintmax_t>(id.Inode), blank,
                static_cast<intmax_t>(id.Size), blank, static_cast<intmax_t>(id.Modified.tv_sec),
                id.Modified.tv_nsec, blank, static_cast<intmax_t>(id.Changed.tv_sec),
                id.Changed.tv_nsec);
  return numbers;
}

std::string Magic(std::string_view word) {
  return "kestrova-cmd listing 2 " + std::string(word) + " ";
}

// The entry's first line: what it was listed with and from.
std::string Header(std::string_view word, const ArchiveIdentity& id) {
  return Magic(word) + IdentityText(id, ' ') + "\n";
}

// A name's line: "SIZE TIME FILE NAME", FILE being the file's identity or "-".
std::string StampedLine(const std::string& name, const EntryStamp& stamp) {
  std::string file = stamp.File.Size >= 0 ? IdentityText(stamp.File, ':') : "-";
  return std::to_string(stamp.Size) + " " + std::to_string(stamp.Time) + " " + file + " " + name +
         "\n";
}

// The number at the front of Text, taken off it; false when there is none. (A listing
// holds a line for each name of the archive, and a step may read them all.)
template <typename Number>
bool TakeNumber(std::string_view& text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

// A file's identity as IdentityText writes it with ':'.
bool ParseIdentity(std::string_view text, ArchiveIdentity& id) {
  uintmax_t device = 0, inode = 0;
  intmax_t size = 0, mSec = 0, cSec = 0;
  long mNsec = 0, cNsec = 0;
  if (!TakeNumber(text, device) || !TakeChar(text, ':') || !TakeNumber(text, inode) ||
      !TakeChar(text, ':') || !TakeNumber(text, size) || !TakeChar(text, ':') ||
      !TakeNumber(text, mSec) || !TakeChar(text, '.') || !TakeNumber(text, mNsec) ||
      !TakeChar(text, ':') || !TakeNumber(text, cSec) || !TakeChar(text, '.') ||
      !TakeNumber(text, cNsec) || !text.empty() || size < 0)
    return false;
  id = {static_cast<dev_t>(device),
        static_cast<ino_t>(inode),
        static_cast<off_t>(size),
        {static_cast<time_t>(mSec), mNsec},
        {static_cast<time_t>(cSec), cNsec}};
  return true;
}

// The name and the stamp of a line; false for a damaged one.
bool ParseLine(std::string_view line, std::string& name, EntryStamp& stamp) {
  long long size = 0, time = 0;
  if (!TakeNumber(line, size) || !TakeChar(line, ' ') || !TakeNumber(line, time) ||
      !TakeChar(line, ' '))
    return false;
  size_t fileEnd = line.find(' ');
  if (fileEnd == std::string_view::npos || fileEnd + 1 >= line.size()) return false;
  std::string_view file = line.substr(0, fileEnd);
  stamp = {};
  stamp.Size = size;
  stamp.Time = time;
  if (file != "-" && !ParseIdentity(file, stamp.File)) return false;
  name = line.substr(fileEnd + 1);
  return true;
}

// The text of the entry File, if it is a regular file of a sane size holding whole lines
// under a header of Word for exactly Identity (any identity with AnyFile; Same says
// whether it was this one); First is where its names begin.
bool ReadEntryText(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                   bool anyFile, std::string& text, bool& same, size_t& first) {
  // Whatever lies there: a FIFO must not hold the step, nor a huge file fill its memory.
  posix::Fd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kLargestListing)
    return false;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd.Get(), buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  fd.Reset();
  std::string header = Header(word, identity);
  same = text.compare(0, header.size(), header) == 0;
  first = text.find('\n') + 1;
  return n == 0 && first != 0 && text.back() == '\n' &&
         (anyFile ? text.compare(0, Magic(word).size(), Magic(word)) == 0 : same);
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
                 std::set<std::string>& names, EntryStamps* stamps, bool* sameFile) {
  std::string text;
  bool same = false;
  size_t first = 0;
  if (!ReadEntryText(file, word, identity, sameFile != nullptr, text, same, first)) return false;
  if (sameFile != nullptr) *sameFile = same;
  names.clear();
  if (stamps != nullptr) stamps->clear();
  for (size_t start = first; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string name;
    EntryStamp stamp;
    if (!ParseLine(std::string_view(text).substr(start, end - start), name, stamp)) return false;
    if (stamps != nullptr) (*stamps)[name] = stamp;
    names.insert(std::move(name));
    start = end + 1;
  }
  return true;
}

bool ReadStamps(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                EntryStamps& wanted) {
  std::string text;
  bool same = false;
  size_t first = 0;
  if (!ReadEntryText(file, word, identity, false, text, same, first)) return false;
  for (size_t start = first; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    // Only the lines of the names wanted are read whole.
    size_t blank = line.find(' ');
    if (blank != std::string_view::npos) blank = line.find(' ', blank + 1);
    if (blank != std::string_view::npos) blank = line.find(' ', blank + 1);
    if (blank == std::string_view::npos) return false;
    auto at = wanted.find(line.substr(blank + 1));
    std::string name;
    if (at != wanted.end() && !ParseLine(line, name, at->second)) return false;
  }
  return true;
}

void StoreListing(const std::string& file, std::string_view word, const ArchiveIdentity& identity,
                  const std::set<std::string>& names, const EntryStamps& stamps) {
  std::string text = Header(word, identity);
  for (const std::string& name : names) {
    if (name.empty() || name.find('\n') != std::string::npos) return ForgetListing(file);
    auto stamp = stamps.find(name);
    text += StampedLine(name, stamp == stamps.end() ? EntryStamp() : stamp->second);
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
