#include <cstdlib>

#include "terminal/key_decoder.h"

namespace pc::keys {
namespace {

// Inside a multiplexer the keys come from the terminal it runs in, so the Alt request
// is also passed through to that one: GNU screen passes on what a DCS string holds,
// tmux what "DCS tmux;" holds with each ESC doubled (where passthrough is allowed).
std::string PassedThrough(std::string_view bytes) {
  if (std::getenv("TMUX") != nullptr) {
    std::string wrapped = "\x1bPtmux;";
    for (char c : bytes) {
      if (c == '\x1b') wrapped += c;
      wrapped += c;
    }
    return wrapped + "\x1b\\";
  }
  if (std::getenv("STY") != nullptr) return "\x1bP" + std::string(bytes) + "\x1b\\";
  return {};
}

}  // namespace

bool TakesKeyModes(const char* term) {
  if (term == nullptr) return false;
  std::string_view name(term);
  for (std::string_view kind : {"xterm", "rxvt", "tmux", "screen"})
    if (name.starts_with(kind)) return true;
  return false;
}

std::string KeyModesOn() { return std::string(kKeyModesOn) + PassedThrough(kAltOn); }

std::string KeyModesOff() { return PassedThrough(kAltOff) + std::string(kKeyModesOff); }

}  // namespace pc::keys
