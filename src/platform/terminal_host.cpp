// Placeholder until the terminal host lands: writes the final screen as plain text.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace pc {
namespace {

class PlainHost : public Host {
 public:
  void Present() override {}
  bool PollKeys(int timeoutMs) override {
    int c = std::getchar();
    if (c == EOF) {
      if (timeoutMs < 0) Terminate(1);
      return false;
    }
    PushKey(static_cast<std::uint16_t>(c));
    return true;
  }
  void Tone(std::uint16_t) override {}
  void ChildStarting() override {}
  void ChildEnded() override {}
  void Message(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  [[noreturn]] void Terminate(int code) override {
    MachineView v = View();
    for (int r = 0; r < kRows; ++r) {
      std::string line;
      for (int c = 0; c < kColumns; ++c) {
        char utf8[4];
        line.append(utf8, EncodeUtf8(kCp437ToUnicode[v.Screen[(r * kColumns + c) * 2]], utf8));
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    std::_Exit(code);
  }
};

}  // namespace

Host& StartHost(int, char**) {
  static PlainHost host;
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  SetProgramPath(n > 0 ? std::string_view(path, n) : std::string_view());
  SetHost(&host);
  return host;
}

}  // namespace pc
