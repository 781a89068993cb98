// The PC keyboard's scan codes, as its BIOS puts them in the high byte of a key word:
// the keys that arrive as 0 + scan code with each modifier, and the US layout's keys
// that type characters. The key decoder makes key words from them and the key reader
// tells the keys apart by them.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// A key word: scan code high, character low (0 for an extended key).
constexpr std::uint16_t KeyWord(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<std::uint16_t>(scan << 8 | ch);
}

enum ExtendedKey : std::uint8_t {
  KeyF1,
  KeyF2,
  KeyF3,
  KeyF4,
  KeyF5,
  KeyF6,
  KeyF7,
  KeyF8,
  KeyF9,
  KeyF10,
  KeyF11,
  KeyF12,
  KeyUp,
  KeyDown,
  KeyRight,
  KeyLeft,
  KeyHome,
  KeyEnd,
  KeyPgUp,
  KeyPgDn,
  KeyIns,
  KeyDel,
  KeyBackTab,  // Shift+Tab: with Ctrl or Alt it is Ctrl+Tab or Alt+Tab
};
constexpr int kExtendedKeys = KeyBackTab + 1;

// Where several modifiers are held the BIOS looks at Alt first, then Ctrl, then Shift.
struct ScanCodes {
  std::uint8_t Plain, Shift, Ctrl, Alt;
};

// In the order of ExtendedKey. Shift does not change the grey cursor keys.
constexpr std::array<ScanCodes, kExtendedKeys> kScanCodes = {{
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x0F, 0x0F, 0x94, 0xA5},  // Shift+Tab
}};

constexpr const ScanCodes& ScanCodesOf(ExtendedKey key) { return kScanCodes[key]; }
// The key word of an extended key pressed by itself.
constexpr std::uint16_t KeyWord(ExtendedKey key) { return KeyWord(ScanCodesOf(key).Plain, 0); }

// The keys of the main block that are not in the layout below.
constexpr std::uint8_t kScanEsc = 0x01;
constexpr std::uint8_t kScanBackspace = 0x0E;
constexpr std::uint8_t kScanTab = 0x0F;
constexpr std::uint8_t kScanEnter = 0x1C;

// The US layout: each row's first scan code, with the characters its keys type plain
// and with Shift.
struct LayoutRow {
  std::uint8_t FirstScan;
  const char* Plain;
  const char* Shifted;
};
constexpr LayoutRow kLayout[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

// The key that types an ASCII character, plain or with Shift; 0 for none.
constexpr std::uint8_t ScanCodeOf(char c) {
  for (const LayoutRow& row : kLayout)
    for (int i = 0; row.Plain[i] != '\0'; ++i)
      if (row.Plain[i] == c || row.Shifted[i] == c)
        return static_cast<std::uint8_t>(row.FirstScan + i);
  return 0;
}

}  // namespace pc
