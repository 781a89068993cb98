// The host of a start that only reads or prints text: the options that print, load or
// copy the settings. Nothing is shown and no key is read; the terminal, when there is
// one, is left as it is.
#include <cstdio>
#include <cstdlib>

#include "platform/host.h"
#include "platform/pc.h"
#include "terminal/start.h"

namespace pc {
namespace {

class TextHost : public Host {
 public:
  void Present() override {}
  // No keys: a wait for one ends at once, as at the end of input.
  bool PollKeys(Poll how, int) override {
    if (how == Poll::Read && !KeyQueued()) InputEnded();
    return true;
  }
  void Tone(std::uint16_t) override {}
  void ChildStarting() override {}
  void ChildEnded() override {}
  void Message(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  bool ShowsScreen() override { return false; }
  void OwnScreen(bool) override {}
  bool WriteStream(int stream, std::string_view bytes) override {
    std::FILE* file = stream == 2 ? stderr : stdout;
    std::fflush(nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    return std::fflush(file) == 0 && !std::ferror(file);
  }
  [[noreturn]] void Terminate(int code) override {
    std::fflush(nullptr);
    std::_Exit(code);
  }
};

}  // namespace

void StartTextHost() {
  OpenStandardDevices();
  static TextHost host;
  SetProgramPathFromProcess();
  SetHost(&host);
}

}  // namespace pc
