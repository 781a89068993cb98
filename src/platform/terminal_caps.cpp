// What a terminal can do, from its terminfo entry.
#include <term.h>

#include <cstring>

#include "platform/terminal_render.h"

namespace pc::term {
namespace {

bool HasString(const char* name) {
  char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

}  // namespace

Caps CapsFor(const char* term, const char* colourTerm, bool utf8, int fd) {
  Caps caps = SafeDefaultCaps();
  int err = 0;
  // Only an entry that can place the cursor describes a screen we can draw on.
  if (term != nullptr && *term != '\0' && setupterm(term, fd, &err) == 0 && HasString("cup")) {
    int colours = tigetnum("colors");
    caps.Colours = colours >= 16 ? colours : 8;
    caps.BackColourErase = tigetflag("bce") > 0;
    caps.EraseChars = HasString("ech");
    caps.MarginsOff = HasString("rmam") && HasString("smam");
    caps.KeepsLastColumn = caps.MarginsOff || tigetflag("xenl") > 0 || tigetflag("am") <= 0;
  }
  caps.TrueColour = colourTerm != nullptr && (std::strcmp(colourTerm, "truecolor") == 0 ||
                                              std::strcmp(colourTerm, "24bit") == 0);
  caps.Utf8 = utf8;
  return caps;
}

}  // namespace pc::term
