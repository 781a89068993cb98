// The table of scan codes that the key decoder and the key reader share, against the
// PC's codes written out from the reference table.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pc.h"

namespace {

struct ScanCase {
  const char* Name;
  pc::ExtendedKey Key;
  std::uint8_t Plain, Shift, Ctrl, Alt;
};

// Shift leaves the grey cursor keys as they are; Shift+Tab with Ctrl or Alt is
// Ctrl+Tab or Alt+Tab.
constexpr ScanCase kExtended[] = {
    {"F1", pc::KeyF1, 0x3B, 0x54, 0x5E, 0x68},
    {"F2", pc::KeyF2, 0x3C, 0x55, 0x5F, 0x69},
    {"F3", pc::KeyF3, 0x3D, 0x56, 0x60, 0x6A},
    {"F4", pc::KeyF4, 0x3E, 0x57, 0x61, 0x6B},
    {"F5", pc::KeyF5, 0x3F, 0x58, 0x62, 0x6C},
    {"F6", pc::KeyF6, 0x40, 0x59, 0x63, 0x6D},
    {"F7", pc::KeyF7, 0x41, 0x5A, 0x64, 0x6E},
    {"F8", pc::KeyF8, 0x42, 0x5B, 0x65, 0x6F},
    {"F9", pc::KeyF9, 0x43, 0x5C, 0x66, 0x70},
    {"F10", pc::KeyF10, 0x44, 0x5D, 0x67, 0x71},
    {"F11", pc::KeyF11, 0x85, 0x87, 0x89, 0x8B},
    {"F12", pc::KeyF12, 0x86, 0x88, 0x8A, 0x8C},
    {"Up", pc::KeyUp, 0x48, 0x48, 0x8D, 0x98},
    {"Down", pc::KeyDown, 0x50, 0x50, 0x91, 0xA0},
    {"Right", pc::KeyRight, 0x4D, 0x4D, 0x74, 0x9D},
    {"Left", pc::KeyLeft, 0x4B, 0x4B, 0x73, 0x9B},
    {"Home", pc::KeyHome, 0x47, 0x47, 0x77, 0x97},
    {"End", pc::KeyEnd, 0x4F, 0x4F, 0x75, 0x9F},
    {"PgUp", pc::KeyPgUp, 0x49, 0x49, 0x84, 0x99},
    {"PgDn", pc::KeyPgDn, 0x51, 0x51, 0x76, 0xA1},
    {"Ins", pc::KeyIns, 0x52, 0x52, 0x92, 0xA2},
    {"Del", pc::KeyDel, 0x53, 0x53, 0x93, 0xA3},
    {"Shift+Tab", pc::KeyBackTab, 0x0F, 0x0F, 0x94, 0xA5},
};

TEST(ScanCodes, ExtendedKeysWithEachModifier) {
  static_assert(std::size(kExtended) == pc::kExtendedKeys);
  for (const ScanCase& c : kExtended) {
    SCOPED_TRACE(c.Name);
    const pc::ScanCodes& got = pc::ScanCodesOf(c.Key);
    EXPECT_EQ(got.Plain, c.Plain);
    EXPECT_EQ(got.Shift, c.Shift);
    EXPECT_EQ(got.Ctrl, c.Ctrl);
    EXPECT_EQ(got.Alt, c.Alt);
    EXPECT_EQ(pc::KeyWord(c.Key), c.Plain << 8);
  }
}

// The key behind each character: Alt+letter and Ctrl+letter carry its scan code.
TEST(ScanCodes, KeysOfTheCharacters) {
  constexpr struct {
    char Ch;
    std::uint8_t Scan;
  } kCases[] = {
      {'a', 0x1E}, {'b', 0x30}, {'c', 0x2E},  {'d', 0x20}, {'e', 0x12},  {'f', 0x21}, {'g', 0x22},
      {'h', 0x23}, {'i', 0x17}, {'j', 0x24},  {'k', 0x25}, {'l', 0x26},  {'m', 0x32}, {'n', 0x31},
      {'o', 0x18}, {'p', 0x19}, {'q', 0x10},  {'r', 0x13}, {'s', 0x1F},  {'t', 0x14}, {'u', 0x16},
      {'v', 0x2F}, {'w', 0x11}, {'x', 0x2D},  {'y', 0x15}, {'z', 0x2C},  {'X', 0x2D}, {'[', 0x1A},
      {']', 0x1B}, {';', 0x27}, {'\'', 0x28}, {'`', 0x29}, {'\\', 0x2B}, {',', 0x33}, {'.', 0x34},
      {'/', 0x35}, {'?', 0x35}, {' ', 0x39},  {'\t', 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(pc::ScanCodeOf(c.Ch), c.Scan) << "'" << c.Ch << "'";
  EXPECT_EQ(pc::KeyWord(pc::kScanEsc, 0x1B), 0x011B);
  EXPECT_EQ(pc::KeyWord(pc::kScanBackspace, 0x08), 0x0E08);
  EXPECT_EQ(pc::KeyWord(pc::kScanTab, 0x09), 0x0F09);
  EXPECT_EQ(pc::KeyWord(pc::kScanEnter, 0x0D), 0x1C0D);
}

}  // namespace
