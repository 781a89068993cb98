// What a terminal can do, from its terminfo entry.
#include <cstring>

#include "terminal/render.h"
#include "terminal/terminfo.h"

namespace pc::term {
namespace {

// The alternate screen's two requests, when the entry has both, short and without padding.
void ReadOwnScreen(Caps& caps) {
  const char* on = TerminfoString("smcup");
  const char* off = TerminfoString("rmcup");
  if (on == nullptr || off == nullptr) return;
  for (const char* s : {on, off})
    if (std::strlen(s) > Caps::kMaxOwnScreenBytes || std::strstr(s, "$<") != nullptr) return;
  std::strcpy(caps.OwnScreenOn, on);
  std::strcpy(caps.OwnScreenOff, off);
}

}  // namespace

Caps CapsFor(const char* term, bool utf8) {
  Caps caps = SafeDefaultCaps();
  caps.Utf8 = utf8;
  if (term != nullptr && std::strcmp(term, "dumb") == 0) caps.Addressable = false;
  if (!LoadTerminfo(term)) return caps;
  // Only an entry that can place the cursor describes a screen we can draw on.
  caps.Addressable = caps.Addressable && TerminfoString("cup") != nullptr;
  if (caps.Addressable) {
    caps.Colours = TerminfoNumber("colors");
    caps.BackColourErase = TerminfoFlag("bce");
    caps.EraseChars = TerminfoString("ech") != nullptr;
    caps.MarginsOff = TerminfoString("rmam") != nullptr && TerminfoString("smam") != nullptr;
    caps.KeepsLastColumn = caps.MarginsOff || TerminfoFlag("xenl") || !TerminfoFlag("am");
    ReadOwnScreen(caps);
  }
  return caps;
}

}  // namespace pc::term
