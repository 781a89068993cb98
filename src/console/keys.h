// The key reader: one key press classified into the codes every screen decides on.
#pragma once

#include <cstdint>

namespace console {

enum KeyCode : std::uint8_t {
  kcNone = 0,  // never read; the field editor ignores it
  kcF1 = 1,
  kcF2,
  kcF3,
  kcF4,
  kcF5,
  kcF6,
  kcF7,
  kcF8,
  kcF9,
  kcF10,
  kcEnter = 11,
  kcTab,
  kcShiftTab,
  kcBackspace,
  kcUp,
  kcDown,
  kcRight,
  kcLeft,
  kcDel,
  kcIns,
  kcHome,
  kcEnd,
  kcPgUp,
  kcPgDn,
  kcEsc = 25,
  kcChar,     // any other character
  kcNumChar,  // digits, minus sign, full stop
  kcSpace = 28,
};

// Waits for a key press that has a code and consumes it (both halves of an extended
// key). Extended tells whether it came as 0 + scan code; RawChar is the character or
// the scan code. Extended keys that have no code of their own (Alt+letter, F11,
// Ctrl+Right ...) are consumed on the way and do nothing: Code, Extended and RawChar
// come from the next key that has a code.
void ReadKeyCode(bool& extended, KeyCode& code, char& rawChar);

}  // namespace console
