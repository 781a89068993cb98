/*
 * Drives the field editor on a test host: a test queues key words, runs EditField until one of
 * them ends the edit, then checks the text and code handed back and what is left on the screen.
 * The whole queue, including a key that ends the edit, has to be in place before the call. A table
 * covers the editing keys; separate tests cover ending keys, storage and the monochrome buffer,
 * and call the smaller cursor, cell, padding and sound helpers directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/editor.h"
#include "console/screen.h"
#include "fixtures/key_words.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"

namespace {

using namespace console;

using namespace key_words;

// Going through an unsigned byte keeps a character above 0x7F from being sign-extended into the
// scan code byte: 'x' gives 0x0078.
std::uint16_t Ch(char c) { return static_cast<std::uint8_t>(c); }

// The window begins one column right of this, so its first cell is screen column 24.
constexpr int kX = 23;
// The checks also read the rows above and below, so this has to stay within 2 to 24.
constexpr int kY = 3;

struct EditCase {
  const char* Name;
  std::string Text;  // the text passed in
  int MaxLen;
  int Width;  // 0: MaxLen + 1, as the settings form uses
  // What the caller's variable holds on entry. The cases that set it start with a key that has no
  // code and show that the old value is not acted on.
  KeyCode CodeBefore;
  std::vector<std::uint16_t> Keys;
  std::string Result;
  KeyCode Code;
  std::string Cells;  // the window's cells of positions 1..MaxLen (or the visible ones)
  int CursorColumn;
  int Beeps;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.Name; }

// End goes to the first pad from position 2 on, or to the last position of a full field, so in "a
// bcd" it stops on the typed space. Right ends the edit on a pad or on the last position, Left on
// the first. In a window of 3 over "abcdef", End shows positions 4 to 6; four Lefts reach position
// 2 and the window follows, showing "bcd" with the cursor in column 24.
const EditCase kEditCases[] = {
    // One case a line: Name, Text, MaxLen, Width, CodeBefore, Keys, Result, Code, Cells,
    // CursorColumn, Beeps.
    // clang-format off
    {"EnterKeepsText", "abc", 5, 0, kcNone, {kEnter}, "abc", kcEnter, "abc  ", 24, 0},
    {"LongerTextIsCut", "abcdefgh", 5, 0, kcNone, {kEnter}, "abcde", kcEnter, "abcde", 24, 0},
    {"EmptyRightEnds", "", 5, 0, kcNone, {kRight}, "", kcRight, "     ", 24, 0},
    {"EmptyLeftEnds", "", 5, 0, kcNone, {kLeft}, "", kcLeft, "     ", 24, 0},
    {"EndInEmptyFieldIsPosition2", "", 5, 0, kcNone, {kEnd, Ch('x'), kEnter}, " x", kcEnter, " x   ", 26, 0},
    {"EndAfterTwoCharacters", "ab", 5, 0, kcNone, {kEnd, kEnter}, "ab", kcEnter, "ab   ", 26, 0},
    {"EndInFullField", "abcde", 5, 0, kcNone, {kEnd, kEnter}, "abcde", kcEnter, "abcde", 28, 0},
    {"EndWithMaxLen1", "a", 1, 0, kcNone, {kEnd, kEnter}, "a", kcEnter, "a", 24, 0},
    {"InsertIntoFullFieldDropsLast", "abcde", 5, 0, kcNone, {Ch('X'), kEnter}, "Xabcd", kcEnter, "Xabcd", 25, 0},
    {"InsertDropsPad", "abc", 5, 0, kcNone, {kRight, Ch('X'), kEnter}, "aXbc", kcEnter, "aXbc ", 26, 0},
    {"TypingOnLastPositionReplaces", "abcde", 5, 0, kcNone, {kRight, kRight, kRight, kRight, Ch('X'), Ch('Y'), kEnter}, "abcdY", kcEnter, "abcdY", 28, 0},
    {"TypingReachesLastPositionAndStays", "", 3, 0, kcNone, {Ch('a'), Ch('b'), Ch('c'), Ch('d'), kEnter}, "abd", kcEnter, "abd", 26, 0},
    {"RightOnLastPositionEndsOnRealChar", "abcde", 5, 0, kcNone, {kRight, kRight, kRight, kRight, kRight}, "abcde", kcRight, "abcde", 28, 0},
    {"RightEndsOnPad", "ab", 5, 0, kcNone, {kRight, kRight, kRight}, "ab", kcRight, "ab   ", 26, 0},
    {"LeftEndsOnFirstPosition", "abc", 5, 0, kcNone, {kRight, kRight, kLeft, kLeft, kLeft}, "abc", kcLeft, "abc  ", 24, 0},
    {"BackspaceDeletesLeft", "abc", 5, 0, kcNone, {kEnd, kBackspace, kEnter}, "ab", kcEnter, "ab   ", 26, 0},
    {"BackspaceInsideText", "abc", 5, 0, kcNone, {kRight, kRight, kBackspace, kEnter}, "ac", kcEnter, "ac   ", 25, 0},
    {"BackspaceOnFirstPositionBeeps", "abc", 5, 0, kcNone, {kBackspace, kEnter}, "abc", kcEnter, "abc  ", 24, 1},
    {"DelDeletesUnderCursor", "abc", 5, 0, kcNone, {kDel, kEnter}, "bc", kcEnter, "bc   ", 24, 0},
    {"DelOnFullFieldAppendsPad", "abcde", 5, 0, kcNone, {kRight, kDel, kEnter}, "acde", kcEnter, "acde ", 25, 0},
    {"DelOnPadChangesNothing", "ab", 5, 0, kcNone, {kEnd, kDel, kEnter}, "ab", kcEnter, "ab   ", 26, 0},
    {"OverwriteAfterIns", "abc", 5, 0, kcNone, {kIns, Ch('X'), Ch('Y'), kEnter}, "XYc", kcEnter, "XYc  ", 26, 0},
    {"InsTwiceInsertsAgain", "abc", 5, 0, kcNone, {kIns, kIns, Ch('X'), kEnter}, "Xabc", kcEnter, "Xabc ", 25, 0},
    {"HomeGoesToFirst", "abc", 5, 0, kcNone, {kRight, kRight, kHome, Ch('X'), kEnter}, "Xabc", kcEnter, "Xabc ", 25, 0},
    {"TypedSpaceCountsAsEnd", "abcd", 5, 0, kcNone, {kRight, kSpace, kHome, kEnd, kRight}, "a bcd", kcRight, "a bcd", 25, 0},
    {"TypedTrailingSpaceIsTrimmed", "ab", 5, 0, kcNone, {kEnd, kSpace, kEnter}, "ab", kcEnter, "ab   ", 27, 0},
    {"ControlCharacterIsTyped", "ab", 5, 0, kcNone, {kCtrlA, kEnter}, "\x01""ab", kcEnter, "\x01""ab  ", 25, 0},
    {"PadsOnlyComeBackEmpty", "   ", 5, 0, kcNone, {kEnter}, "", kcEnter, "     ", 24, 0},
    {"AltXAfterCharTypesNothing", "", 5, 0, kcNone, {Ch('a'), kAltX, kEnter}, "a", kcEnter, "a    ", 25, 0},
    {"OutsideKeyAfterDelDeletesNothing", "abc", 5, 0, kcNone, {kDel, kCtrlLeft, kEnter}, "bc", kcEnter, "bc   ", 24, 0},
    {"OutsideKeyFirstDoesNotEndForCallersDown", "abc", 5, 0, kcDown, {kAltX, kEnter}, "abc", kcEnter, "abc  ", 24, 0},
    {"OutsideKeyFirstDoesNotEndForCallersLeft", "abc", 5, 0, kcLeft, {kAltX, kEnter}, "abc", kcEnter, "abc  ", 24, 0},
    {"OutsideKeyFirstTypesNothingForCallersChar", "abc", 5, 0, kcChar, {kAltX, kEnter}, "abc", kcEnter, "abc  ", 24, 0},
    {"NoneIsIgnored", "abc", 5, 0, kcNone, {kAltX, kCtrlLeft, Ch('x'), kEnter}, "xabc", kcEnter, "xabc ", 25, 0},
    {"OutsideKeyFirstDoesNotBeepForCallersBackspace", "abc", 5, 0, kcBackspace, {kAltX, kEnter}, "abc", kcEnter, "abc  ", 24, 0},
    {"NarrowWindowFollowsEnd", "abcdef", 6, 3, kcNone, {kEnd, kEnter}, "abcdef", kcEnter, "def", 26, 0},
    {"NarrowWindowBackHome", "abcdef", 6, 3, kcNone, {kEnd, kHome, kEnter}, "abcdef", kcEnter, "abc", 24, 0},
    {"NarrowWindowTyping", "abc", 6, 3, kcNone, {kEnd, Ch('x'), kEnter}, "abcx", kcEnter, "cx ", 26, 0},
    {"NarrowWindowLeftStepsBack", "abcdef", 6, 3, kcNone, {kEnd, kLeft, kLeft, kLeft, kLeft, kEnter}, "abcdef", kcEnter, "bcd", 24, 0},
    // clang-format on
};

// The host is a member, so it already exists when SetUp initialises the console and the screen.
class FieldEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    InitConsole();
    InitScreen();
  }
  pc::TestHost host;
};

class EditTable : public FieldEditor, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditTable, EditsAsTheKeysSay) {
  const EditCase& c = GetParam();
  // With MaxLen 5 a width of 0 becomes 6: five cells for text and one past them, which is checked
  // separately below.
  int width = c.Width == 0 ? c.MaxLen + 1 : c.Width;
  ShortString text = Str(c.Text);
  KeyCode code = c.CodeBefore;
  for (std::uint16_t k : c.Keys) host.Key(k);

  EditField(text, static_cast<std::int16_t>(width), static_cast<std::int16_t>(c.MaxLen), kX, kY,
            'S', ' ', code);

  EXPECT_EQ(std::string(View(text)), c.Result);
  EXPECT_EQ(code, c.Code);
  EXPECT_EQ(host.KeysLeft(), 0u);
  // Only the smaller of the two holds visible text: 3 for width 3 and MaxLen 6, 5 for width 6 and
  // MaxLen 5.
  int shown = width < c.MaxLen ? width : c.MaxLen;
  EXPECT_EQ(host.Text(kX + 1, kY, shown), c.Cells);
  for (int i = 1; i <= width; ++i) EXPECT_EQ(host.Attr(kX + i, kY), 0x0E) << "cell " << i;
  // Cells past MaxLen show character 0.
  for (int i = c.MaxLen + 1; i <= width; ++i) EXPECT_EQ(host.Char(kX + i, kY), 0) << "cell " << i;
  // Nothing outside the window.
  EXPECT_EQ(host.Char(kX, kY), ' ');
  EXPECT_EQ(host.Attr(kX, kY), 0x07);
  EXPECT_EQ(host.Attr(kX + width + 1, kY), 0x07);
  // Whole rows are compared, which catches a field that wrapped or was drawn one row off.
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(host.Attr(col, kY - 1), 0x07);
    EXPECT_EQ(host.Attr(col, kY + 1), 0x07);
  }
  pc::MachineView v = pc::View();
  // The machine view counts columns and rows from 0, the cases from 1.
  EXPECT_EQ(v.CursorColumn + 1, c.CursorColumn);
  EXPECT_EQ(v.CursorRow + 1, kY);
  std::size_t beeps = 0;
  // A beep is recorded as tone 100 followed by 0. Writing the bound as i + 1 < size keeps an empty
  // list from underflowing the unsigned size.
  for (std::size_t i = 0; i + 1 < host.tones.size(); ++i)
    if (host.tones[i] == 100 && host.tones[i + 1] == 0) ++beeps;
  EXPECT_EQ(beeps, static_cast<std::size_t>(c.Beeps));
  EXPECT_EQ(host.tones.size(), static_cast<std::size_t>(c.Beeps) * 2);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditTable, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every key that belongs to the caller ends the edit at once, with the text trimmed.
TEST_F(FieldEditor, EndingKeysReturnTheirCode) {
  struct Ending {
    std::uint16_t KeyWord;
    KeyCode Code;
  };
  // The extended keys have 0 in the low byte. Tab and Shift+Tab share scan code 0x0F and differ
  // only there: 0x0F09 against 0x0F00.
  const Ending endings[] = {
      {0x3B00, kcF1},    {0x3C00, kcF2},   {0x3D00, kcF3},       {0x3E00, kcF4}, {0x3F00, kcF5},
      {0x4000, kcF6},    {0x4100, kcF7},   {0x4200, kcF8},       {0x4300, kcF9}, {0x4400, kcF10},
      {kEnter, kcEnter}, {0x0F09, kcTab},  {0x0F00, kcShiftTab}, {kUp, kcUp},    {kDown, kcDown},
      {0x4900, kcPgUp},  {0x5100, kcPgDn}, {0x011B, kcEsc},
  };
  for (const Ending& e : endings) {
    ShortString text = Str("ab");
    KeyCode code = kcNone;
    // Right moves to position 2 first, so the cursor check below shows that the ending key left
    // the cursor where it was.
    host.Key(kRight);
    host.Key(e.KeyWord);
    EditField(text, 6, 5, kX, kY, 'S', ' ', code);
    EXPECT_EQ(code, e.Code) << "key word " << std::hex << e.KeyWord;
    EXPECT_EQ(std::string(View(text)), "ab") << "key word " << std::hex << e.KeyWord;
    EXPECT_EQ(pc::View().CursorColumn + 1, kX + 2);
    EXPECT_EQ(host.KeysLeft(), 0u);
  }
}

// The editor touches positions 1..MaxLen of the caller's storage and nothing after.
TEST_F(FieldEditor, StorageAfterMaxLenIsUntouched) {
  struct Storage {
    const char* Text;
    std::vector<std::uint16_t> Keys;
    const char* Result;
  };
  const Storage cases[] = {
      {"ab", {Ch('x'), kEnter}, "xab"},
      {"abcdefgh", {kEnter}, "abcde"},
      {"abcdefgh", {kDel, kDel, kEnter}, "cde"},
  };
  for (const Storage& s : cases) {
    ShortString text;
    // 'Z' is neither the pad nor part of a case's text, so a stray write behind the text becomes
    // visible.
    std::memset(text.Chars, 'Z', sizeof text.Chars);
    Assign(text, s.Text);
    // Copied after Assign, so for "abcdefgh" positions 6 to 8 are expected to keep "fgh" although
    // the result is cut to five characters.
    ShortString before = text;
    for (std::uint16_t k : s.Keys) host.Key(k);
    KeyCode code = kcNone;
    EditField(text, 6, 5, kX, kY, 'S', ' ', code);
    std::string result(View(text));
    EXPECT_EQ(result, s.Result) << s.Text;
    // From the trimmed length up to MaxLen the storage holds pads: "cde" leaves positions 4 and 5
    // blank.
    for (int p = static_cast<int>(result.size()) + 1; p <= 5; ++p)
      EXPECT_EQ(text.Chars[p - 1], ' ') << s.Text << " position " << p;
    for (int p = 6; p <= 255; ++p)
      EXPECT_EQ(text.Chars[p - 1], before.Chars[p - 1]) << s.Text << " position " << p;
  }
}

// The letter, the space and the slash are all accepted in mode 'N': three inserts in front of "12"
// fill the five positions.
TEST_F(FieldEditor, ModeNBehavesAsFreeText) {
  ShortString text = Str("12");
  KeyCode code = kcNone;
  host.Key(Ch('a'));
  host.Key(kSpace);
  host.Key(Ch('/'));
  host.Key(kEnter);
  EditField(text, 6, 5, kX, kY, 'N', ' ', code);
  EXPECT_EQ(std::string(View(text)), "a /12");
  EXPECT_EQ(code, kcEnter);
}

TEST_F(FieldEditor, EditsInTheMonochromeBuffer) {
  // SetUp initialised the screen for the earlier mode, so InitScreen has to run again after the
  // switch to mode 7.
  pc::SetVideoMode(7);
  InitScreen();
  ShortString text = Str("ab");
  KeyCode code = kcNone;
  host.Key(kEnter);
  EditField(text, 6, 5, kX, kY, 'S', ' ', code);
  const std::uint8_t* mono = pc::ScreenBuffer(pc::kMonoSegment);
  // Two bytes a cell, counted from 0: column 24 of row 3 is (2 * 80 + 23) * 2 = 366.
  int cell = ((kY - 1) * 80 + kX) * 2;
  EXPECT_EQ(mono[cell], 'a');
  EXPECT_EQ(mono[cell + 1], 0x0E);
  EXPECT_EQ(mono[cell + 2], 'b');
}

TEST_F(FieldEditor, PutCellWritesCharacterAndAttribute) {
  struct Cell {
    int Column, Row;
    char Ch;
    int Fg, Bg;
    std::uint8_t Attr;
  };
  // The attribute is background * 16 + foreground in one byte: 7 on 1 gives 0x17. Cells (1, 1) and
  // (80, 25) test both ends of the screen.
  const Cell cells[] = {
      {24, 3, 'A', 14, 0, 0x0E},
      {1, 1, 'x', 15, 15, 0xFF},
      {80, 25, 'z', 7, 1, 0x17},
      {40, 12, '\0', 14, 16, 0x0E},  // (16 * 16 + 14) mod 256
  };
  for (const Cell& c : cells) {
    PutCell(static_cast<std::uint8_t>(c.Column), static_cast<std::uint8_t>(c.Row), c.Ch,
            static_cast<std::uint8_t>(c.Fg), static_cast<std::uint8_t>(c.Bg));
    EXPECT_EQ(host.Char(c.Column, c.Row), static_cast<std::uint8_t>(c.Ch));
    EXPECT_EQ(host.Attr(c.Column, c.Row), c.Attr);
  }
  EXPECT_EQ(pc::View().CursorColumn, 0);
  EXPECT_EQ(pc::View().CursorRow, 0);
}

TEST_F(FieldEditor, GotoXYWrappedFoldsLongColumns) {
  struct Move {
    int Column, Row;
    int WantColumn, WantRow;
  };
  // Columns past 80 carry into the following rows: from row 1, 160 is still column 80 of row 2,
  // while 161 is column 1 of row 3.
  const Move moves[] = {
      {24, 3, 24, 3}, {80, 3, 80, 3}, {81, 3, 1, 4}, {85, 3, 5, 4}, {160, 1, 80, 2}, {161, 1, 1, 3},
  };
  for (const Move& m : moves) {
    GotoXYWrapped(static_cast<std::int16_t>(m.Column), static_cast<std::int16_t>(m.Row));
    EXPECT_EQ(pc::View().CursorColumn + 1, m.WantColumn) << m.Column << "," << m.Row;
    EXPECT_EQ(pc::View().CursorRow + 1, m.WantRow) << m.Column << "," << m.Row;
  }
  // Off the screen the cursor stays.
  GotoXYWrapped(10, 26);
  GotoXYWrapped(0, 5);
  // The expected (1, 3) is where the table's last move, (161, 1), left the cursor; a move added
  // after it changes this check.
  EXPECT_EQ(pc::View().CursorColumn + 1, 1);
  EXPECT_EQ(pc::View().CursorRow + 1, 3);
}

// Only the given pad counts: with '.' as the pad, "ab  " keeps its spaces. Pads in front of or
// inside the text stay.
TEST(TrimPadding, DropsOnlyTrailingPads) {
  struct Trim {
    const char* Text;
    char Pad;
    const char* Result;
  };
  const Trim cases[] = {
      {"ab  ", ' ', "ab"},  {"   ", ' ', ""},    {"", ' ', ""},         {" a", ' ', " a"},
      {"a b ", ' ', "a b"}, {"ab..", '.', "ab"}, {"ab  ", '.', "ab  "},
  };
  for (const Trim& t : cases) {
    ShortString s = Str(t.Text);
    ShortString before = s;
    TrimPadding(s, t.Pad);
    EXPECT_EQ(std::string(View(s)), t.Result) << '"' << t.Text << '"';
    // Trimming changes the length alone; the characters behind the new end remain in the storage.
    EXPECT_EQ(std::memcmp(s.Chars, before.Chars, sizeof s.Chars), 0) << "storage changed";
  }
}

TEST_F(FieldEditor, BeepSwitchesTheSpeakerOnAndOff) {
  Beep(100, 1);
  ASSERT_EQ(host.tones.size(), 2u);
  EXPECT_EQ(host.tones[0], 100);
  EXPECT_EQ(host.tones[1], 0);
}

}  // namespace
