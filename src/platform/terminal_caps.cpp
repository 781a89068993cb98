// What a terminal can do, from its terminfo entry.
#include <cstring>

#include "platform/terminal_render.h"
#include "platform/terminfo.h"

namespace pc::term {

Caps CapsFor(const char* term, const char* colourTerm, bool utf8) {
  Caps caps = SafeDefaultCaps();
  // Only an entry that can place the cursor describes a screen we can draw on.
  if (LoadTerminfo(term) && TerminfoString("cup") != nullptr) {
    int colours = TerminfoNumber("colors");
    caps.Colours = colours >= 16 ? colours : 8;
    caps.BackColourErase = TerminfoFlag("bce");
    caps.EraseChars = TerminfoString("ech") != nullptr;
    caps.MarginsOff = TerminfoString("rmam") != nullptr && TerminfoString("smam") != nullptr;
    caps.KeepsLastColumn = caps.MarginsOff || TerminfoFlag("xenl") || !TerminfoFlag("am");
  }
  caps.TrueColour = colourTerm != nullptr && (std::strcmp(colourTerm, "truecolor") == 0 ||
                                              std::strcmp(colourTerm, "24bit") == 0);
  caps.Utf8 = utf8;
  return caps;
}

}  // namespace pc::term
