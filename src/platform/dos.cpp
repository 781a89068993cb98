#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/pc.h"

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

}  // namespace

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

}  // namespace pc
