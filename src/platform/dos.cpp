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

}  // namespace

void SetProgramPath(std::string_view path) { ProgramPathStore() = std::string(path); }

std::string_view ProgramPath() { return ProgramPathStore(); }

std::string_view GetEnv(std::string_view name) {
  std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return value;
  if (name == "COMSPEC") {
    // A DOS boot sets COMSPEC; here the bundled interpreter beside the program stands in.
    static std::string comspec;
    if (comspec.empty()) {
      std::string_view self = ProgramPath();
      std::size_t slash = self.rfind('/');
      comspec = std::string(slash == std::string_view::npos ? "." : self.substr(0, slash)) +
                "/kestrova-cmd";
    }
    return comspec;
  }
  return {};
}

}  // namespace pc
