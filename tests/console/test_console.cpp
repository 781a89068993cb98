// Console services on the test host: cells, cursor, attribute, keys, speaker, break.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"

namespace {

using namespace console;

// Each test gets its own host and a freshly initialised console, because gtest builds a new
// fixture object per test and calls SetUp after the members exist. Tests drive the console
// functions and then look at the result through `host`; what they start from is a blank screen of
// spaces in attribute 0x07, which several of them rely on without setting it.
class Console : public ::testing::Test {
 protected:
  void SetUp() override { InitConsole(); }

  // Every cell but those in the given row from column `from` for `count` cells still
  // holds the fixture's fill.
  void ExpectUntouchedOutside(int row, int from, int count, std::uint8_t ch, std::uint8_t attr) {
    // Columns and rows count from 1, as in MoveCursor. A failing ASSERT leaves only this helper,
    // so one wrong cell gives one message instead of up to 2000, and the calling test goes on with
    // its next check.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) {
        if (r == row && c >= from && c < from + count) continue;
        ASSERT_EQ(host.Char(c, r), ch) << c << "," << r;
        ASSERT_EQ(host.Attr(c, r), attr) << c << "," << r;
      }
  }

  void ExpectAllCells(std::uint8_t ch, std::uint8_t attr) {
    // No row is numbered 0, so the exception never applies and the whole screen is compared.
    ExpectUntouchedOutside(0, 0, 0, ch, attr);
  }

  // Being a member, the host is constructed before SetUp runs InitConsole, which reads the video
  // mode and the cell under the cursor.
  pc::TestHost host;
};

// The exit code the program ends with, or -1 when it does not end.
int ExitCode(const std::function<void()>& run) {
  // Only ProgramExit is turned into a code. Other exceptions, such as OutOfKeys from an exhausted
  // key script, pass through and fail the test instead of looking like a normal return.
  try {
    run();
  } catch (const pc::ProgramExit& e) {
    return e.Code;
  }
  return -1;
}

TEST_F(Console, WriteTextPutsCharactersAtTheCursorInTextAttr) {
  // Colour 14 on the starting attribute 0x07 gives 0x0E, so written cells can be told from the
  // untouched one at column 13, which must keep 0x07.
  SetTextColour(14);
  MoveCursor(10, 5);
  WriteText("Hi!");
  EXPECT_EQ(host.Text(10, 5, 3), "Hi!");
  for (int c = 10; c <= 12; ++c) EXPECT_EQ(host.Attr(c, 5), 0x0E);
  EXPECT_EQ(host.Char(13, 5), ' ');
  EXPECT_EQ(host.Attr(13, 5), 0x07);
  EXPECT_EQ(host.CursorColumn(), 13);
  EXPECT_EQ(host.CursorRow(), 5);
}

// The console writes on the page the mode shows: the monochrome one in mode 7.
TEST_F(Console, WritesGoToThePageOfTheMode) {
  struct Case {
    std::uint8_t mode;
    std::uint16_t shown, other;
  } cases[] = {{3, pc::kColourSegment, pc::kMonoSegment},
               {7, pc::kMonoSegment, pc::kColourSegment}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.mode));
    pc::SetVideoMode(k.mode);
    // Both pages get '.' in every byte, characters and attributes alike, so a single stray write
    // to the hidden page shows up in the byte-by-byte check at the end.
    for (std::uint16_t segment : {k.shown, k.other})
      for (int i = 0; i < pc::kScreenBytes; ++i) pc::ScreenBuffer(segment)[i] = '.';
    InitConsole();
    // The 'a' lands in the last cell, (80, 25), and the wrap scrolls it up to row 24. The 'b' then
    // goes to column 1 of the new bottom row. One short text thus exercises writing, scrolling and
    // blanking on the chosen page.
    MoveCursor(80, 25);
    WriteText("ab");  // scrolls that page
    const std::uint8_t* shown = pc::ScreenBuffer(k.shown);
    const std::uint8_t* other = pc::ScreenBuffer(k.other);
    // A cell takes two bytes, the character at the even offset and its attribute after it. Row 24,
    // column 80 is cell 23 * 80 + 79 = 1919, so its character is at byte 3838; the 'b' follows two
    // bytes later at 3840.
    EXPECT_EQ(shown[(23 * 80 + 79) * 2], 'a');
    EXPECT_EQ(shown[(24 * 80) * 2], 'b');
    EXPECT_EQ(shown[(24 * 80 + 1) * 2], ' ');
    for (int i = 0; i < pc::kScreenBytes; ++i) ASSERT_EQ(other[i], '.') << i;
  }
}

TEST_F(Console, WrapsAtOnceAfterColumn80) {
  // With "abcd" from column 78, a, b and c fill columns 78 to 80, d goes to column 1 of row 2 and
  // the cursor ends in column 2.
  struct Case {
    int column;
    const char* text;
    std::string row1;  // from `column` on
    std::string row2;  // from column 1 on
    int cursorColumn;
  } cases[] = {
      {78, "abcd", "abc", "d", 2},
      {79, "ab", "ab", "", 1},  // the last character in column 80 moves the cursor on
      {80, "x", "x", "", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ClearScreen();
    MoveCursor(k.column, 1);
    WriteText(k.text);
    EXPECT_EQ(host.Text(k.column, 1, static_cast<int>(k.row1.size())), k.row1);
    // Reading one cell more than expected proves that nothing follows the wrapped part. For an
    // empty `row2` it checks that (1, 2) is still blank although the cursor is already there.
    EXPECT_EQ(host.Text(1, 2, static_cast<int>(k.row2.size()) + 1), k.row2 + " ");
    EXPECT_EQ(host.CursorColumn(), k.cursorColumn);
    EXPECT_EQ(host.CursorRow(), 2);
  }
}

// Below row 25 the screen moves up one row and the new bottom row is blank in TextAttr.
TEST_F(Console, ScrollsAfterRow25WithTheNewRowBlankInTextAttr) {
  // The cases differ in what is written before the scroll and where the cursor ends. A line feed
  // keeps its column, 5, while EndLine returns to column 1; neither changes a cell, so (80, 24)
  // keeps the old bottom row's 'Y'.
  struct Case {
    const char* name;
    int column;
    std::function<void()> write;
    std::uint8_t row24Last;  // what (80, 24) holds afterwards
    std::uint8_t row24LastAttr;
    int cursorColumn;
  } cases[] = {
      {"character in the last cell", 80, [] { WriteChar('z'); }, 'z', 0x1E, 1},
      {"line feed", 5, [] { WriteChar('\n'); }, 'Y', 25, 5},
      {"line end", 5, [] { EndLine(); }, 'Y', 25, 1},
      {"text running past the last cell", 79, [] { WriteText("yz"); }, 'z', 0x1E, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Row r holds 'A' + r - 1 in attribute r.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        host.SetCell(c, r, static_cast<std::uint8_t>('A' + r - 1), static_cast<std::uint8_t>(r));
    // 0x1E is 30, outside the row attributes 1 to 25, so a cell drawn in TextAttr cannot be
    // mistaken for one that merely moved.
    TextAttr = 0x1E;
    MoveCursor(k.column, 25);
    k.write();
    // Row r must now hold what row r + 1 held: row 1 shows 'B' in attribute 2. The loop stops at
    // 23 because row 24 is the old bottom row, which may contain characters written just before
    // the scroll.
    for (int r = 1; r <= 23; ++r)
      for (int c = 1; c <= 80; ++c) {
        ASSERT_EQ(host.Char(c, r), 'A' + r) << c << "," << r;
        ASSERT_EQ(host.Attr(c, r), r + 1) << c << "," << r;
      }
    EXPECT_EQ(host.Char(1, 24), 'Y');
    EXPECT_EQ(host.Attr(1, 24), 25);
    EXPECT_EQ(host.Char(80, 24), k.row24Last);
    EXPECT_EQ(host.Attr(80, 24), k.row24LastAttr);
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(host.Char(c, 25), ' ') << c;
      ASSERT_EQ(host.Attr(c, 25), 0x1E) << c;
    }
    EXPECT_EQ(host.CursorColumn(), k.cursorColumn);
    EXPECT_EQ(host.CursorRow(), 25);
  }
}

TEST_F(Console, ControlCodesMoveTheCursorAndWriteNothing) {
  // Backspace in column 1 stays there and does not climb to the previous row. A beep in the last
  // cell must not scroll, since it does not advance the cursor.
  struct Case {
    std::uint8_t code;
    int column, row;  // start
    int toColumn, toRow;
    bool beeps;
  } cases[] = {
      {8, 5, 3, 4, 3, false},                            // back one column
      {8, 1, 3, 1, 3, false},                            // not past column 1
      {10, 5, 3, 5, 4, false},                           // down, same column
      {13, 5, 3, 1, 3, false},                           // column 1
      {13, 1, 3, 1, 3, false},   {7, 5, 3, 5, 3, true},  // a beep: the cursor stays
      {7, 80, 25, 80, 25, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.code) << " at " << k.column << "," << k.row);
    host.FillCells('.', 0x17);
    // The host gathers tones across the cases, so the list is emptied for the count below to
    // belong to this code alone.
    host.tones.clear();
    MoveCursor(k.column, k.row);
    WriteChar(static_cast<char>(k.code));
    ExpectAllCells('.', 0x17);
    EXPECT_EQ(host.CursorColumn(), k.toColumn);
    EXPECT_EQ(host.CursorRow(), k.toRow);
    if (k.beeps) {
      // A tone is started and the speaker is off again afterwards.
      ASSERT_EQ(host.tones.size(), 2u);
      // A beep of 18 Hz or less would be silent, since StartTone ignores such values; the closing
      // 0 is the entry StopTone leaves.
      EXPECT_GT(host.tones[0], 18);
      EXPECT_EQ(host.tones[1], 0);
    } else {
      EXPECT_TRUE(host.tones.empty());
    }
  }
}

TEST_F(Console, OtherCodesShowTheirGlyphs) {
  // Tab, form feed and escape are among these: they are drawn as single glyphs, with no expansion,
  // clearing or escape sequence. Code 0 is drawn too and does not end anything.
  for (std::uint8_t code : {0x00, 0x01, 0x09, 0x0C, 0x1B, 0x7F, 0xB0, 0xFF}) {
    SCOPED_TRACE(int(code));
    host.FillCells('.', 0x17);
    MoveCursor(20, 9);
    WriteChar(static_cast<char>(code));
    EXPECT_EQ(host.Char(20, 9), code);
    // TextAttr still has its value from SetUp, 0x07, which differs from the fill's 0x17, so the
    // attribute must really have been written.
    EXPECT_EQ(host.Attr(20, 9), TextAttr);
    ExpectUntouchedOutside(9, 20, 1, '.', 0x17);
    EXPECT_EQ(host.CursorColumn(), 21);
    EXPECT_EQ(host.CursorRow(), 9);
  }
}

TEST_F(Console, EndLineGoesToColumn1OfTheNextRow) {
  // The cursor starts away from column 1 so that both the return to column 1 and the step down are
  // visible.
  MoveCursor(7, 4);
  EndLine();
  EXPECT_EQ(host.CursorColumn(), 1);
  EXPECT_EQ(host.CursorRow(), 5);
  ExpectAllCells(' ', 0x07);
}

TEST_F(Console, ClearScreenBlanksEveryCellInTextAttrAndHomesTheCursor) {
  // Fill and TextAttr differ in character, foreground and background, so a cell that was skipped
  // or only half cleared is caught.
  host.FillCells('x', 0x4F);
  TextAttr = 0x1E;
  MoveCursor(40, 12);
  ClearScreen();
  ExpectAllCells(' ', 0x1E);
  EXPECT_EQ(host.CursorColumn(), 1);
  EXPECT_EQ(host.CursorRow(), 1);
}

TEST_F(Console, MoveCursorIgnoresPositionsOffTheScreen) {
  // (40, 12) is where the cursor is parked before each attempt, so it is the expected result of
  // every rejected move. Column 256 + 5 would become a valid 5 if it were cut to a byte before the
  // range check; it has to be rejected as 261.
  struct Case {
    int column, row;
    int toColumn, toRow;
  } cases[] = {
      {1, 1, 1, 1},   {80, 25, 80, 25}, {0, 1, 40, 12},  {81, 1, 40, 12},
      {1, 0, 40, 12}, {1, 26, 40, 12},  {-1, 5, 40, 12}, {256 + 5, 3, 40, 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.column << "," << k.row);
    MoveCursor(40, 12);
    MoveCursor(k.column, k.row);
    EXPECT_EQ(host.CursorColumn(), k.toColumn);
    EXPECT_EQ(host.CursorRow(), k.toRow);
  }
}

TEST_F(Console, InitConsoleTakesTextAttrFromTheCellUnderTheCursorWithoutBlinking) {
  // The top bit of the attribute, blinking, is dropped and the other seven are kept: 0x9E becomes
  // 0x1E and 0x80 becomes 0x00.
  struct Case {
    std::uint8_t mode;
    std::uint8_t attr;  // of the cell under the cursor
    std::uint8_t textAttr;
  } cases[] = {
      {3, 0x07, 0x07}, {3, 0x1E, 0x1E}, {3, 0x9E, 0x1E}, {3, 0xF0, 0x70},
      {3, 0x80, 0x00}, {2, 0xCA, 0x4A}, {7, 0x70, 0x70}, {7, 0x8F, 0x0F},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " attr " << int(k.attr));
    pc::SetVideoMode(k.mode);
    // The surrounding attribute 0x2C is not an expected result in any case, so taking TextAttr
    // from the wrong cell would fail.
    host.FillCells('.', 0x2C);
    host.SetCell(10, 5, 'x', k.attr);
    MoveCursor(10, 5);
    InitConsole();
    EXPECT_EQ(TextAttr, k.textAttr);
    EXPECT_EQ(pc::VideoMode(), k.mode);
    // Nothing is cleared or moved.
    EXPECT_EQ(host.Char(10, 5), 'x');
    EXPECT_EQ(host.Attr(10, 5), k.attr);
    EXPECT_EQ(host.Char(1, 1), '.');
    EXPECT_EQ(host.CursorColumn(), 10);
    EXPECT_EQ(host.CursorRow(), 5);
  }
}

TEST_F(Console, InitConsoleKeepsTextModesAndSwitchesOthersTo80x25Colour) {
  // Modes 0 to 3 and 7 are text modes and stay, even the 40-column ones; the graphics modes listed
  // all end in mode 3.
  struct Case {
    std::uint8_t mode;
    std::uint8_t after;
  } cases[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 7}, {4, 3}, {6, 3}, {0x0D, 3}, {0x12, 3}, {0x13, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.mode));
    pc::SetVideoMode(k.mode);
    InitConsole();
    EXPECT_EQ(pc::VideoMode(), k.after);
  }
}

// After a switch the cell under the cursor is the blank of a fresh text screen.
TEST_F(Console, InitConsoleAfterAModeSwitchTakesTheFreshScreensAttribute) {
  // Had the attribute been taken from the old screen, 0x9E without blinking would give 0x1E, not
  // the 0x07 expected below.
  host.FillCells('.', 0x9E);
  pc::SetVideoMode(0x13);
  InitConsole();
  EXPECT_EQ(pc::VideoMode(), 3);
  EXPECT_EQ(TextAttr, 0x07);
}

TEST_F(Console, SetTextColourChangesForegroundAndBlinkingOnly) {
  // Background bits 0x70 stay, the low four bits of the colour become the foreground, and a colour
  // above 15 sets blinking while a lower one clears it. So 0x47 with 30 (0x1E) gives 0x40 + 0x0E +
  // 0x80 = 0xCE. Colour 46 is 0x2E, with bit 0x10 clear, and still blinks: testing that bit alone
  // would not be enough.
  struct Case {
    std::uint8_t before;
    std::uint8_t colour;
    std::uint8_t after;
  } cases[] = {
      {0x47, 14, 0x4E}, {0x47, 0, 0x40},  {0x47, 15, 0x4F}, {0x47, 16, 0xC0},
      {0x47, 30, 0xCE}, {0x47, 31, 0xCF}, {0xC7, 2, 0x42},  {0x70, 8, 0x78},
      {0x07, 3, 0x03},  {0x10, 46, 0x9E}, {0x9E, 9, 0x19},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.before) << " colour " << int(k.colour));
    TextAttr = k.before;
    SetTextColour(k.colour);
    EXPECT_EQ(TextAttr, k.after);
    MoveCursor(1, 1);
    // Writing a character confirms that the new attribute also reaches the screen.
    WriteChar('x');
    EXPECT_EQ(host.Attr(1, 1), k.after);
  }
}

TEST_F(Console, WriteNumberIsDecimalOfMinimalWidth) {
  // -32768 is the edge case: its positive counterpart does not fit in 16 bits, so negating it
  // within that type before taking digits would go wrong.
  struct Case {
    std::int16_t value;
    std::string text;
  } cases[] = {
      {0, "0"},       {7, "7"},         {10, "10"},         {-1, "-1"},         {-10, "-10"},
      {1000, "1000"}, {32767, "32767"}, {-32767, "-32767"}, {-32768, "-32768"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    ClearScreen();
    MoveCursor(3, 2);
    WriteNumber(k.value);
    int n = static_cast<int>(k.text.size());
    // The extra blank read after the digits shows that no further digit or character was written.
    EXPECT_EQ(host.Text(3, 2, n + 1), k.text + " ");
    EXPECT_EQ(host.CursorColumn(), 3 + n);
  }
}

TEST_F(Console, WriteFlagShowsTrueForAnyNonZeroByte) {
  // 2 and 0x80 guard against testing only the lowest bit or comparing with 1.
  struct Case {
    std::uint8_t flag;
    std::string text;
  } cases[] = {
      {0, "FALSE"}, {1, "TRUE"}, {2, "TRUE"}, {0x80, "TRUE"}, {0xFF, "TRUE"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.flag));
    ClearScreen();
    WriteFlag(k.flag);
    int n = static_cast<int>(k.text.size());
    EXPECT_EQ(host.Text(1, 1, n + 1), k.text + " ");
    EXPECT_EQ(host.CursorColumn(), 1 + n);
  }
}

TEST_F(Console, KeyWaitingConsumesNothing) {
  EXPECT_FALSE(KeyWaiting());
  host.Keys("a");
  // Asked twice, so that a first call that swallowed the key would make the second fail.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadChar(), 'a');
  EXPECT_FALSE(KeyWaiting());
}

// The wait returns for the key, or for the scan code still owed, and leaves it queued.
TEST_F(Console, WaitForKeyWaitingConsumesNothing) {
  host.Keys("a");
  WaitForKeyWaiting();
  WaitForKeyWaiting();
  EXPECT_EQ(ReadChar(), 'a');
  // A key without a character is delivered in two reads. After the 0 the key queue is empty, yet
  // the wait must return at once because the scan code is still to come.
  host.Extended(0x3B);
  EXPECT_EQ(ReadChar(), 0);
  WaitForKeyWaiting();
  EXPECT_EQ(ReadChar(), 0x3B);
  // With nothing queued or owed the test host throws where a real console would block, which lets
  // the test observe the wait without hanging.
  EXPECT_THROW(WaitForKeyWaiting(), pc::OutOfKeys) << "no key: it would wait";
}

TEST_F(Console, KeyWaitingSeesTheScanCodeStillOwed) {
  host.Extended(0x3B);
  // This read takes the key out of the queue, so the KeyWaiting below can be true only because of
  // the remembered scan code.
  EXPECT_EQ(ReadChar(), 0);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadChar(), 0x3B);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(Console, ReadCharGivesZeroThenTheScanCodeForKeysWithoutACharacter) {
  // A key word has the character in its low byte and the scan code in its high byte. 0x1E61 yields
  // just 0x61, 'a'; 0x3B00 has a zero character and yields 0, then 0x3B. The low byte alone
  // decides: 0x0084 has scan code 0 and is still an ordinary character.
  struct Case {
    const char* name;
    std::uint16_t keyWord;
    std::vector<std::uint8_t> chars;
  } cases[] = {
      {"a", 0x1E61, {'a'}},
      {"Enter", 0x1C0D, {13}},
      {"Esc", 0x011B, {27}},
      {"character above 0x7F", 0x0084, {0x84}},
      {"F1", 0x3B00, {0, 0x3B}},
      {"Up", 0x4800, {0, 0x48}},
      {"Shift-Tab", 0x0F00, {0, 0x0F}},
      {"F10", 0x4400, {0, 0x44}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Only this key is scripted: the scan code must come without another key read.
    host.Key(k.keyWord);
    // The cast matters where char is signed: 0x84 would otherwise be negative and differ from the
    // expected 132.
    for (std::uint8_t c : k.chars) EXPECT_EQ(static_cast<std::uint8_t>(ReadChar()), c);
    EXPECT_EQ(host.KeysLeft(), 0u);
    EXPECT_FALSE(KeyWaiting());
  }
}

TEST_F(Console, ReadCharKeepsTheOrderOfKeys) {
  host.Key(0x3B00);
  host.Keys("xy");
  EXPECT_EQ(ReadChar(), 0);
  EXPECT_EQ(ReadChar(), 0x3B);
  // Had the second read gone to the queue, 'x' would have been lost or returned ahead of the scan
  // code.
  EXPECT_EQ(host.KeysLeft(), 2u);  // the scan code came without reading a key
  EXPECT_EQ(ReadChar(), 'x');
  EXPECT_EQ(ReadChar(), 'y');
}

TEST_F(Console, StartToneIgnores18HzAndLess) {
  // The limit matches the PC timer, which divides about 1193182 Hz by a 16-bit number: 18 Hz would
  // need 66287, which does not fit, while 19 Hz needs 62799.
  struct Case {
    std::uint16_t hz;
    bool sounds;
  } cases[] = {{0, false}, {1, false}, {18, false}, {19, true}, {800, true}, {65535, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hz);
    host.tones.clear();
    StartTone(k.hz);
    if (k.sounds) {
      ASSERT_EQ(host.tones.size(), 1u);
      EXPECT_EQ(host.tones[0], k.hz);
    } else {
      // An ignored frequency leaves no entry at all, not even the 0 of a stop, so a tone already
      // sounding is left alone.
      EXPECT_TRUE(host.tones.empty());
    }
  }
  host.tones.clear();
  StopTone();
  ASSERT_EQ(host.tones.size(), 1u);
  EXPECT_EQ(host.tones[0], 0);
}

// A pause is a wait, so the screen is shown first; a pause of 0 does not wait at all.
TEST_F(Console, PauseOfZeroReturnsWithoutWaiting) {
  // The count is compared with its earlier value, so presents made during set-up do not matter.
  int before = host.presents;
  Pause(0);
  EXPECT_EQ(host.presents, before);
  Pause(1);
  EXPECT_EQ(host.presents, before + 1);
}

// With a break pending, the next key read or console write empties the key queue,
// shows "^C" and a line end after whatever the write put on the screen, and ends the
// program with 255.
TEST_F(Console, BreakTakesEffectAtTheNextKeyReadOrWrite) {
  // The caret position follows from the text written first: "-42" from column 10 fills 10 to 12,
  // so "^C" starts at 13. EndLine moves to (1, 6) before the break acts, and "^C" appears there.
  struct Case {
    const char* name;
    std::function<void()> operation;
    std::string shown;  // from (10, 5) on, before "^C"
    int caretColumn, caretRow;
  } cases[] = {
      {"ReadChar", [] { ReadChar(); }, "", 10, 5},
      {"KeyWaiting", [] { KeyWaiting(); }, "", 10, 5},
      {"WaitForKeyWaiting", [] { WaitForKeyWaiting(); }, "", 10, 5},
      {"WriteText", [] { WriteText("abc"); }, "abc", 13, 5},
      {"WriteChar", [] { WriteChar('x'); }, "x", 11, 5},
      {"WriteNumber", [] { WriteNumber(-42); }, "-42", 13, 5},
      {"WriteFlag", [] { WriteFlag(0); }, "FALSE", 15, 5},
      {"EndLine", [] { EndLine(); }, "", 1, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClearScreen();
    SetTextColour(14);
    MoveCursor(10, 5);
    // Two keys are queued ahead of the break, one with a character and one without, to show that
    // the break discards both and that ReadChar does not return the first.
    pc::PushKey(0x1E61);
    pc::PushKey(0x3B00);
    pc::RaiseBreak();
    EXPECT_EQ(ExitCode(k.operation), 255);
    EXPECT_FALSE(pc::KeyQueued());
    int n = static_cast<int>(k.shown.size());
    EXPECT_EQ(host.Text(10, 5, n), k.shown);
    // The blank after "^C" shows that nothing else is printed on that row; the line end then puts
    // the cursor in column 1 of the next one.
    EXPECT_EQ(host.Text(k.caretColumn, k.caretRow, 3), "^C ");
    EXPECT_EQ(host.Attr(k.caretColumn, k.caretRow), 0x0E);
    EXPECT_EQ(host.Attr(k.caretColumn + 1, k.caretRow), 0x0E);
    EXPECT_EQ(host.CursorColumn(), 1);
    EXPECT_EQ(host.CursorRow(), k.caretRow + 1);
  }
}

// Clearing, moving the cursor and choosing a colour are not writes: the break waits
// for the first text, which is on the screen before "^C".
TEST_F(Console, BreakWaitsForTheFirstTextOfTheNextDrawing) {
  pc::RaiseBreak();
  ClearScreen();
  MoveCursor(1, 1);
  SetTextColour(8);
  // Exactly 80 characters fill row 1 and wrap the cursor to (1, 2), where "^C" goes; its line end
  // leads to row 3. All 80 must be there, so the break acts after the whole write and not after
  // its first character.
  EXPECT_EQ(ExitCode([] { WriteText(std::string(80, '\xB0')); }), 255);
  EXPECT_EQ(host.Text(1, 1, 80), std::string(80, '\xB0'));
  EXPECT_EQ(host.Text(1, 2, 3), "^C ");
  EXPECT_EQ(host.CursorColumn(), 1);
  EXPECT_EQ(host.CursorRow(), 3);
}

TEST_F(Console, BreakArrivingDuringAWaitEndsTheProgram) {
  struct Case {
    const char* name;
    std::function<void()> wait;
  } cases[] = {
      {"ReadChar", [] { ReadChar(); }},
      {"KeyWaiting loop",
       [] {
         // The body is empty on purpose: KeyWaiting itself has to notice the break, or a program
         // polling like this could never be interrupted.
         while (!KeyWaiting()) {
         }
       }},
      {"WaitForKeyWaiting", [] { WaitForKeyWaiting(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // No key is scripted, so each wait can end only through the break. It is armed anew for each
    // case because the previous one used it up.
    host.BreakAfterScript();
    EXPECT_EQ(ExitCode(k.wait), 255);
    EXPECT_FALSE(pc::KeyQueued());
  }
}

TEST_F(Console, BreakBeatsTheScanCodeStillOwed) {
  host.Extended(0x3B);
  EXPECT_EQ(ReadChar(), 0);
  pc::RaiseBreak();
  // Without the break this read would return 0x3B and ExitCode would give -1.
  EXPECT_EQ(ExitCode([] { ReadChar(); }), 255);
}

}  // namespace
