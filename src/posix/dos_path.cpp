#include "posix/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace posix {

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Splits at the last dot; a dot in the first position starts the name, not an extension.
void SplitExtension(std::string_view s, std::string_view& name, std::string_view& ext) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    name = s;
    ext = {};
  } else {
    name = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

// Length of the UTF-8 character that starts at s[i] (1 for a stray byte).
size_t CharLength(std::string_view s, size_t i) {
  size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) n++;
  return n;
}

// Both already folded.
bool MatchPart(std::string_view pattern, std::string_view text) {
  size_t i = 0;
  for (size_t k = 0; k < pattern.size(); k++) {
    char pc = pattern[k];
    if (pc == '*') return true;
    if (i == text.size()) {
      if (pc == '?') continue;
      return false;
    }
    if (pc == '?') {
      i += CharLength(text, i);
      continue;
    }
    if (pc != text[i]) return false;
    i++;
  }
  return i == text.size();
}

// Name with every letter that has two cases in one of them (Upper: upper case, else
// lower case): ASCII letters and those of Latin-1, whose two forms lie 0x20 apart after
// the same lead byte (U+00C0..U+00DE and U+00E0..U+00FE, without U+00D7 and U+00F7).
// Of all the names that fold alike, the upper-case one is the first in byte order.
std::string WithCase(std::string_view name, bool upper) {
  std::string text(name);
  char from = upper ? 'a' : 'A';
  unsigned char low = upper ? 0xA0 : 0x80;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c >= from && c <= from + 25) {
      text[i] = static_cast<char>(upper ? c - 0x20 : c + 0x20);
    } else if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= low && next <= low + 0x1E && next != low + 0x17)
        text[i + 1] = static_cast<char>(upper ? next - 0x20 : next + 0x20);
      i++;
    }
  }
  return text;
}

// The names read from the open directory Fd (without "." and ".."), straight from the
// kernel into a buffer on the stack: a step reads several directories, and each read
// through a DIR costs more calls and a heap buffer.
std::vector<std::string> ReadEntries(int fd) {
  std::vector<std::string> names;
  alignas(8) char buffer[32768];
  ssize_t n;
  while ((n = getdents64(fd, buffer, sizeof buffer)) > 0)
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += e->d_reclen;
    }
  return names;
}

}  // namespace

std::vector<std::string> DirectoryEntries(const std::string& dir, bool sorted) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<std::string> names = ReadEntries(fd);
  close(fd);
  if (sorted) std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> DirectoryEntriesAt(int dirFd) {
  if (lseek(dirFd, 0, SEEK_SET) != 0) return {};
  return ReadEntries(dirFd);
}

std::string DriveVariable(char drive) {
  char letter = (drive >= 'a' && drive <= 'z') ? static_cast<char>(drive - 'a' + 'A') : drive;
  return std::string("KESTROVA_DRIVE_") + letter;
}

DriveMap DriveMapFromEnvironment(std::string_view cwd) {
  DriveMap map;
  for (int i = 0; i < 26; i++) {
    const char* value = std::getenv(DriveVariable(static_cast<char>('A' + i)).c_str());
    if (value == nullptr || *value == 0) continue;
    std::string root = value;
    if (root[0] != '/') root = std::string(cwd) + "/" + root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    map.Roots[i] = root;
  }
  return map;
}

HostPath MapPath(std::string_view dosPath, const DriveMap& drives) {
  HostPath result;
  std::string_view rest = dosPath;
  bool clamp = true;
  char first = dosPath.empty() ? 0 : dosPath[0];
  bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (dosPath.size() >= 2 && letter && dosPath[1] == ':') {
    result.Drive = static_cast<char>(first & ~0x20);
    result.Root = drives.Roots[result.Drive - 'A'];
    result.Mapped = !result.Root.empty();
    rest = dosPath.substr(2);
  } else if (!dosPath.empty() && IsSlash(first)) {
    result.Root.assign(1, '/');  // (not = "/": a false -Wrestrict in GCC 12)
  } else {
    clamp = false;
  }
  size_t i = 0;
  while (i < rest.size()) {
    size_t end = i;
    while (end < rest.size() && !IsSlash(rest[end])) end++;
    std::string_view part = rest.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && (clamp || (!result.Parts.empty() && result.Parts.back() != ".."))) {
      if (!result.Parts.empty()) result.Parts.pop_back();
      continue;
    }
    result.Parts.emplace_back(part);
  }
  return result;
}

std::string JoinPath(const std::string& root, const std::vector<std::string>& parts, size_t count) {
  std::string path = root;
  for (size_t i = 0; i < count && i < parts.size(); i++) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += parts[i];
  }
  return path.empty() ? "." : path;
}

std::string FoldName(std::string_view name) { return WithCase(name, false); }

bool SameName(std::string_view a, std::string_view b) { return FoldName(a) == FoldName(b); }

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::string p = FoldName(pattern), n = FoldName(name);
  std::string_view pName, pExt, nName, nExt;
  SplitExtension(p, pName, pExt);
  SplitExtension(n, nName, nExt);
  return MatchPart(pName, nName) && MatchPart(pExt, nExt);
}

bool MatchCase(const std::vector<std::string>& entries, std::string& name) {
  std::string folded = FoldName(name);
  const std::string* first = nullptr;
  for (const std::string& entry : entries) {
    if (entry == name) return true;
    if ((first == nullptr || entry < *first) && FoldName(entry) == folded) first = &entry;
  }
  if (first == nullptr) return false;
  name = *first;
  return true;
}

bool ResolveCase(const std::string& root, std::vector<std::string>& parts, size_t count) {
  for (size_t i = 0; i < count && i < parts.size(); i++) {
    if (Exists(JoinPath(root, parts, i + 1))) continue;
    // The upper-case spelling, when it is there, is the one the directory's entries
    // would give: no need to read them.
    std::string given = parts[i];
    parts[i] = WithCase(given, true);
    if (parts[i] != given && Exists(JoinPath(root, parts, i + 1))) continue;
    parts[i] = given;
    if (!MatchCase(DirectoryEntries(JoinPath(root, parts, i), false), parts[i])) return false;
  }
  return true;
}

std::vector<std::string> ExpandPattern(const std::string& dir, std::string_view pattern) {
  return ExpandPattern(dir, DirectoryEntries(dir), pattern);
}

std::vector<std::string> ExpandPattern(const std::string& dir,
                                       const std::vector<std::string>& entries,
                                       std::string_view pattern, std::vector<struct stat>* stats) {
  std::vector<std::string> named, matches;
  for (const std::string& entry : entries)
    if (MatchesPattern(pattern, entry)) named.push_back(entry);
  std::sort(named.begin(), named.end());
  for (const std::string& entry : named) {
    struct stat st;
    if (stat((dir + "/" + entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    matches.push_back(entry);
    if (stats != nullptr) stats->push_back(st);
  }
  return matches;
}

}  // namespace posix
