#include "console/keys.h"

#include "console/console.h"
#include "platform/pc.h"

namespace console {

namespace {

// The extended keys that have a code of their own.
constexpr struct {
  pc::ExtendedKey Key;
  KeyCode Code;
} kExtendedCodes[] = {
    {pc::KeyF1, kcF1},
    {pc::KeyF2, kcF2},
    {pc::KeyF3, kcF3},
    {pc::KeyF4, kcF4},
    {pc::KeyF5, kcF5},
    {pc::KeyF6, kcF6},
    {pc::KeyF7, kcF7},
    {pc::KeyF8, kcF8},
    {pc::KeyF9, kcF9},
    {pc::KeyF10, kcF10},
    {pc::KeyBackTab, kcShiftTab},
    {pc::KeyUp, kcUp},
    {pc::KeyDown, kcDown},
    {pc::KeyRight, kcRight},
    {pc::KeyLeft, kcLeft},
    {pc::KeyDel, kcDel},
    {pc::KeyIns, kcIns},
    {pc::KeyHome, kcHome},
    {pc::KeyEnd, kcEnd},
    {pc::KeyPgUp, kcPgUp},
    {pc::KeyPgDn, kcPgDn},
};

KeyCode ExtendedCode(std::uint8_t scan) {
  for (const auto& e : kExtendedCodes)
    if (pc::ScanCodesOf(e.Key).Plain == scan) return e.Code;
  return kcNone;
}

KeyCode CharCode(std::uint8_t c) {
  switch (c) {
    case 8:
      return kcBackspace;
    case 9:
      return kcTab;
    case 13:
      return kcEnter;
    case 27:
      return kcEsc;
    case 32:
      return kcSpace;
    case 45:
    case 46:
      return kcNumChar;
    default:
      return c >= '0' && c <= '9' ? kcNumChar : kcChar;
  }
}

}  // namespace

void ReadKeyCode(bool& extended, KeyCode& code, char& rawChar) {
  // An extended key outside the table does nothing: it is read and passed over, so a
  // screen that keeps one code variable never acts on the previous key's code again.
  for (;;) {
    extended = false;
    rawChar = ReadChar();
    if (rawChar != 0) {
      code = CharCode(static_cast<std::uint8_t>(rawChar));
      return;
    }
    extended = true;
    rawChar = ReadChar();  // the scan code, already waiting
    KeyCode found = ExtendedCode(static_cast<std::uint8_t>(rawChar));
    if (found != kcNone) {
      code = found;
      return;
    }
  }
}

}  // namespace console
