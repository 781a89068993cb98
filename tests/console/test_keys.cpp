#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "platform/test_host.h"

namespace {

using namespace console;

class KeyReader : public ::testing::Test {
 protected:
  void SetUp() override { InitConsole(); }
  pc::TestHost host;
};

struct Read {
  bool Extended;
  KeyCode Code;
  std::uint8_t RawChar;
};

Read ReadOne(KeyCode before) {
  Read r{false, before, 0};
  char raw = 0;
  ReadKeyCode(r.Extended, r.Code, raw);
  r.RawChar = static_cast<std::uint8_t>(raw);
  return r;
}

struct KeyCase {
  const char* Name;
  std::uint16_t KeyWord;  // scan code in the high byte, character in the low byte
  bool Extended;
  KeyCode Code;
  std::uint8_t RawChar;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Name; }

// Every code the reader produces, and the characters on the edges of its classes.
const KeyCase kKeyCases[] = {
    {"F1", 0x3B00, true, kcF1, 0x3B},
    {"F2", 0x3C00, true, kcF2, 0x3C},
    {"F3", 0x3D00, true, kcF3, 0x3D},
    {"F4", 0x3E00, true, kcF4, 0x3E},
    {"F5", 0x3F00, true, kcF5, 0x3F},
    {"F6", 0x4000, true, kcF6, 0x40},
    {"F7", 0x4100, true, kcF7, 0x41},
    {"F8", 0x4200, true, kcF8, 0x42},
    {"F9", 0x4300, true, kcF9, 0x43},
    {"F10", 0x4400, true, kcF10, 0x44},
    {"Enter", 0x1C0D, false, kcEnter, 13},
    {"Tab", 0x0F09, false, kcTab, 9},
    {"ShiftTab", 0x0F00, true, kcShiftTab, 15},
    {"Backspace", 0x0E08, false, kcBackspace, 8},
    {"Up", 0x4800, true, kcUp, 0x48},
    {"Down", 0x5000, true, kcDown, 0x50},
    {"Right", 0x4D00, true, kcRight, 0x4D},
    {"Left", 0x4B00, true, kcLeft, 0x4B},
    {"Del", 0x5300, true, kcDel, 0x53},
    {"Ins", 0x5200, true, kcIns, 0x52},
    {"Home", 0x4700, true, kcHome, 0x47},
    {"End", 0x4F00, true, kcEnd, 0x4F},
    {"PgUp", 0x4900, true, kcPgUp, 0x49},
    {"PgDn", 0x5100, true, kcPgDn, 0x51},
    {"Esc", 0x011B, false, kcEsc, 27},
    {"LetterA", 0x1E61, false, kcChar, 'a'},
    {"Digit5", 0x0635, false, kcNumChar, '5'},
    {"Space", 0x3920, false, kcSpace, 32},
    // The edges of the classes.
    {"Digit0", 0x0B30, false, kcNumChar, '0'},
    {"Digit9", 0x0A39, false, kcNumChar, '9'},
    {"Minus", 0x0C2D, false, kcNumChar, '-'},
    {"FullStop", 0x342E, false, kcNumChar, '.'},
    {"Slash", 0x352F, false, kcChar, '/'},
    {"Plus", 0x0D2B, false, kcChar, '+'},
    {"Comma", 0x332C, false, kcChar, ','},
    {"Colon", 0x273A, false, kcChar, ':'},
    {"Exclamation", 0x0221, false, kcChar, '!'},
    {"CtrlA", 0x1E01, false, kcChar, 1},
    {"CtrlG", 0x2207, false, kcChar, 7},
    {"CtrlEnter", 0x1C0A, false, kcChar, 10},
    {"CtrlL", 0x260C, false, kcChar, 12},
    {"CtrlBackspace", 0x0E7F, false, kcChar, 0x7F},
    {"Char128", 0x0080, false, kcChar, 0x80},
    {"Char224", 0x00E0, false, kcChar, 0xE0},
    {"Char255", 0x00FF, false, kcChar, 0xFF},
};

class KeyTable : public KeyReader, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, ClassifiesTheKey) {
  const KeyCase& c = GetParam();
  host.Key(c.KeyWord);
  // Start from a code no key gives, so a code left untouched shows.
  Read r = ReadOne(kcNone);
  EXPECT_EQ(r.Extended, c.Extended);
  EXPECT_EQ(r.Code, c.Code);
  EXPECT_EQ(r.RawChar, c.RawChar);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, KeyTable, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct OutsideCase {
  const char* Name;
  std::uint8_t Scan;
};

void PrintTo(const OutsideCase& c, std::ostream* os) { *os << c.Name; }

// Extended keys that have no code of their own, and scan codes next to the table's.
const OutsideCase kOutside[] = {
    {"AltX", 0x2D},     {"Alt1", 0x78},     {"CtrlLeft", 0x73}, {"CtrlRight", 0x74},
    {"CtrlHome", 0x77}, {"CtrlEnd", 0x75},  {"CtrlPgUp", 0x84}, {"CtrlPgDn", 0x76},
    {"ShiftF1", 0x54},  {"CtrlF1", 0x5E},   {"AltF10", 0x71},   {"Ctrl2", 0x03},
    {"BelowF1", 0x3A},  {"AboveF10", 0x45}, {"Scan4A", 0x4A},   {"Scan4C", 0x4C},
    {"Scan4E", 0x4E},   {"Scan0E", 0x0E},   {"Scan10", 0x10},   {"ScanZero", 0x00},
};

class OutsideTable : public KeyReader, public ::testing::WithParamInterface<OutsideCase> {};

// Such a key does nothing: it is consumed, and the read goes on to the next key, which
// alone decides what the caller sees, whatever the caller's code held before.
TEST_P(OutsideTable, IsPassedOverForTheNextKey) {
  const OutsideCase& c = GetParam();
  for (KeyCode before : {kcNone, kcChar, kcSpace, kcDown, kcF10}) {
    host.Extended(c.Scan);
    host.Key(0x1E61);  // a
    Read r = ReadOne(before);
    EXPECT_FALSE(r.Extended);
    EXPECT_EQ(r.Code, kcChar);
    EXPECT_EQ(r.RawChar, 'a');
    host.Extended(c.Scan);
    host.Extended(c.Scan);
    host.Extended(0x50);  // Down
    r = ReadOne(before);
    EXPECT_TRUE(r.Extended);
    EXPECT_EQ(r.Code, kcDown);
    EXPECT_EQ(r.RawChar, 0x50);
    EXPECT_EQ(host.KeysLeft(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Extended, OutsideTable, ::testing::ValuesIn(kOutside),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(KeyReader, ConsumesOneKeyPressThatHasACode) {
  host.Extended(0x50);  // Down
  host.Key(0x1E61);     // a
  host.Key(0x0000);     // scan code 0: one extended key, outside the table
  host.Key(0x3920);     // space
  host.Extended(0x2D);  // Alt+X, outside the table
  Read down = ReadOne(kcChar);
  Read a = ReadOne(down.Code);
  Read space = ReadOne(a.Code);
  EXPECT_EQ(down.Code, kcDown);
  EXPECT_TRUE(down.Extended);
  EXPECT_EQ(a.Code, kcChar);
  EXPECT_FALSE(a.Extended);
  EXPECT_EQ(a.RawChar, 'a');
  EXPECT_EQ(space.Code, kcSpace);
  EXPECT_FALSE(space.Extended);
  EXPECT_EQ(space.RawChar, ' ');
  EXPECT_EQ(host.KeysLeft(), 1u) << "Alt+X stays for the next read";
}

// A screen that keeps one code variable never sees the previous key's code again.
TEST_F(KeyReader, OneCodeVariableNeverRepeatsThePreviousKey) {
  host.Keys("a");
  host.Extended(0x2D);  // Alt+X
  host.Extended(0x48);  // Up
  host.Extended(0x73);  // Ctrl+Left
  host.Extended(0x85);  // F11
  host.Keys("b");
  KeyCode code = kcNone;
  bool extended;
  char raw;
  ReadKeyCode(extended, code, raw);
  EXPECT_EQ(code, kcChar);
  EXPECT_EQ(raw, 'a');
  ReadKeyCode(extended, code, raw);
  EXPECT_EQ(code, kcUp);
  EXPECT_EQ(raw, '\x48');
  ReadKeyCode(extended, code, raw);
  EXPECT_EQ(code, kcChar);
  EXPECT_EQ(raw, 'b');
  EXPECT_EQ(host.KeysLeft(), 0u);
}

}  // namespace
