#include "console/keys.h"

#include "console/console.h"

namespace console {

namespace {

// The scan codes of the extended keys that have a code of their own.
KeyCode ExtendedCode(std::uint8_t scan) {
  if (scan >= 0x3B && scan <= 0x44) return static_cast<KeyCode>(kcF1 + (scan - 0x3B));
  switch (scan) {
    case 0x0F:
      return kcShiftTab;
    case 0x48:
      return kcUp;
    case 0x50:
      return kcDown;
    case 0x4D:
      return kcRight;
    case 0x4B:
      return kcLeft;
    case 0x53:
      return kcDel;
    case 0x52:
      return kcIns;
    case 0x47:
      return kcHome;
    case 0x4F:
      return kcEnd;
    case 0x49:
      return kcPgUp;
    case 0x51:
      return kcPgDn;
    default:
      return kcNone;
  }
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
  extended = false;
  rawChar = ReadChar();
  if (rawChar == 0) {
    extended = true;
    rawChar = ReadChar();  // the scan code, already waiting
  }
  std::uint8_t c = static_cast<std::uint8_t>(rawChar);
  if (!extended) {
    code = CharCode(c);
    return;
  }
  // Keys outside the table keep the caller's code, so a screen that keeps one code
  // variable sees the previous key again.
  KeyCode found = ExtendedCode(c);
  if (found != kcNone) code = found;
}

}  // namespace console
