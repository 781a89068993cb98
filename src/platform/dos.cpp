#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "posix/dos_path.h"
#include "posix/run_notes.h"
#include "posix/utf8.h"

namespace pc {
namespace {

std::string& ProgramPathStore() {
  static std::string path;
  return path;
}

std::string& ComspecStore() {
  static std::string comspec;
  return comspec;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A DOS path through the drive map that kestrova-cmd uses, from the same environment.
posix::HostPath MapDosPath(std::string_view path) {
  char cwd[PATH_MAX];
  std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  return posix::MapPath(Utf8FromCp437(path), posix::DriveMapFromEnvironment(here));
}

}  // namespace

bool ConsoleIsScreen() { return CurrentHost().ShowsScreen(); }

void UseTextConsole() { CurrentHost().WriteStream(kStdOut, {}); }

int WriteLine(int stream, std::string_view text) {
  // Character for character, control codes as their PC glyphs: a line never moves the
  // cursor or switches a terminal's modes, whatever a setting holds.
  std::string out(stream == kStdErr ? kOwnLinePrefix : std::string_view());
  char utf8[4];
  for (char c : text) {
    char32_t u = c == '\0' ? kNulGlyph : kCp437ToUnicode[static_cast<unsigned char>(c)];
    out.append(utf8, posix::EncodeUtf8(u, utf8));
  }
  return CurrentHost().WriteStream(stream, out + "\n") ? 0 : kWriteFault;
}

DateTime GetDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return {static_cast<std::uint16_t>(t.tm_year + 1900), static_cast<std::uint8_t>(t.tm_mon + 1),
          static_cast<std::uint8_t>(t.tm_mday),         static_cast<std::uint8_t>(t.tm_hour),
          static_cast<std::uint8_t>(t.tm_min),          static_cast<std::uint8_t>(t.tm_sec)};
}

int FindFirst(std::string_view directory, std::span<const std::string_view> names) {
  posix::HostPath p = MapDosPath(directory);
  if (!p.Mapped) return kInvalidDrive;
  // The directories match without case, as kestrova-cmd finds them.
  if (!posix::ResolveCase(p.Root, p.Parts, p.Parts.size())) return kPathNotFound;
  std::string dir = posix::JoinPath(p);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  // A name without wildcards matches itself without case, as kestrova-cmd matches it;
  // only an entry that matches is looked at further.
  for (const std::string& entry : posix::DirectoryEntries(dir, false)) {
    bool matches = false;
    for (std::string_view name : names) matches = matches || posix::MatchesPattern(name, entry);
    if (matches && stat((dir + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return 0;
  }
  return kNoMoreFiles;
}

int TrueName(std::string_view path, char (&out)[256]) {
  posix::HostPath p = MapDosPath(path);
  if (!p.Mapped) return 0;
  posix::ResolveCase(p.Root, p.Parts, p.Parts.size());
  return Cp437FromUtf8(posix::JoinPath(p), out, 255);
}

// The path is taken once, at start: once another start has renamed a new executable
// into place, the running image's own link names a deleted file. The kernel marks that
// with " (deleted)"; the name without it is the program's file again.
void SetProgramPath(std::string_view path) {
  std::string p(path);
  constexpr std::string_view kDeleted = " (deleted)";
  if (p.size() > kDeleted.size() && p.ends_with(kDeleted) && !Exists(p)) {
    std::string live = p.substr(0, p.size() - kDeleted.size());
    if (Exists(live)) p = live;
  }
  ProgramPathStore() = p;
  // A DOS boot sets COMSPEC; here the bundled interpreter beside the program stands in.
  std::size_t slash = p.rfind('/');
  ComspecStore() =
      (slash == std::string::npos ? std::string(".") : p.substr(0, slash)) + "/kestrova-cmd";
}

void SetProgramPathFromProcess() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  SetProgramPath(n > 0 ? std::string_view(path, static_cast<std::size_t>(n)) : std::string_view());
}

std::string_view ProgramPath() { return ProgramPathStore(); }

std::string_view GetEnv(std::string_view name) {
  std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return value;
  if (name == "COMSPEC") {
    if (ComspecStore().empty()) return "./kestrova-cmd";
    return ComspecStore();
  }
  return {};
}

void SetEnv(std::string_view name, std::string_view value) {
  std::string key(name);
  if (value.empty()) {
    unsetenv(key.c_str());
  } else {
    setenv(key.c_str(), std::string(value).c_str(), 1);
  }
}

std::string_view StartIdentity() {
  static std::string identity;
  if (identity.empty()) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    unsigned random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random)
      random = static_cast<unsigned>(now ^ (getpid() << 16));
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d-%d-%08x", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(getpid()), random);
    identity = text;
  }
  return identity;
}

int RunNotesPath(std::string_view identity, char (&out)[256]) {
  std::string path = posix::RunNotesFile(std::string(identity));
  if (path.empty() || path.size() > 255) return 0;
  path.copy(out, path.size());
  return static_cast<int>(path.size());
}

int DeleteFile(std::string_view path) {
  if (unlink(std::string(path).c_str()) == 0) return 0;
  return errno == ENOENT ? kFileNotFound : errno == ENOTDIR ? kPathNotFound : kAccessDenied;
}

}  // namespace pc
