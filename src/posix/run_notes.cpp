#include "posix/run_notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace posix {

namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::string PrivateDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string base = IsAbsolute(runtime)     ? runtime
                     : IsAbsolute(cacheHome) ? cacheHome
                     : IsAbsolute(home)      ? std::string(home) + "/.cache"
                                             : "";
  if (base.empty()) return {};
  // Nothing is made in another user's directory (a root run with that user's HOME): the
  // base must be this user's, or be missing in a directory of this user's.
  struct stat st;
  bool there = lstat(base.c_str(), &st) == 0;
  if (!there && errno == ENOENT && !IsAbsolute(runtime))
    there = lstat(base.substr(0, base.rfind('/') + 1).c_str(), &st) == 0;
  if (!there || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return {};
  std::string dir = base + "/kestrova";
  if (lstat(dir.c_str(), &st) != 0) {
    // A runtime directory is the system's to make; a cache home is made private, as
    // a new one should be.
    if (errno != ENOENT ||
        (!IsAbsolute(runtime) && mkdir(base.c_str(), 0700) != 0 && errno != EEXIST))
      return {};
    if (mkdir(dir.c_str(), 0700) != 0 || lstat(dir.c_str(), &st) != 0) return {};
  }
  // Whoever else can write here could make a step pass with names it never archived,
  // or tell kestrova of a generation never kept.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return {};
  return dir;
}

std::string RunIdentity() {
  const char* run = std::getenv("KESTROVA_RUN");
  if (run == nullptr || *run == 0) return {};
  std::string id = run;
  if (id.size() > 64 || id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789-") != std::string::npos)
    return {};
  return id;
}

std::string RunNotesFile(const std::string& run) {
  if (run.empty()) return {};
  std::string dir = PrivateDirectory();
  return dir.empty() ? dir : dir + "/" + run + ".notes";
}

bool AddNote(const std::string& file, const std::vector<std::string>& words) {
  if (file.empty()) return false;
  std::string line;
  for (const std::string& w : words) {
    if (!line.empty()) line += '\t';
    for (char c : w) line += c == '\t' || c == '\n' ? ' ' : c;
  }
  line += '\n';
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // One write of a short line: a reader sees whole lines.
  ssize_t n;
  do n = write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  bool ok = n == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && ok;
}

std::vector<std::vector<std::string>> ReadNotes(const std::string& file) {
  std::vector<std::vector<std::string>> notes;
  int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return notes;
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    std::vector<std::string> words;
    for (size_t w = start; w <= end;) {
      size_t tab = text.find('\t', w);
      if (tab == std::string::npos || tab > end) tab = end;
      words.push_back(text.substr(w, tab - w));
      w = tab + 1;
    }
    notes.push_back(words);
    start = end + 1;
  }
  return notes;
}

}  // namespace posix
