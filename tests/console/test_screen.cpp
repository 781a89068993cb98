// Screen primitives on the test host, checked cell by cell against a whole expected
// screen.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "platform/test_host.h"

namespace {

using namespace console;

// What the 2000 cells should hold.
struct Expected {
  // Cells are numbered from 0 along the rows, so (5, 3) is (3 - 1) * 80 + 4 = 164.
  std::array<std::uint8_t, 2000> ch;
  std::array<std::uint8_t, 2000> attr;

  Expected(std::uint8_t c, std::uint8_t a) {
    ch.fill(c);
    attr.fill(a);
  }
  // Consecutive cells from (column, row) on, row after row.
  void Put(int column, int row, std::string_view text, std::uint8_t a) {
    // There is no bounds check: text past column 80 runs on into the next row through the index,
    // and a caller must not let it pass cell 1999.
    int i = (row - 1) * 80 + (column - 1);
    for (char c : text) {
      ch[i] = static_cast<std::uint8_t>(c);
      attr[i] = a;
      ++i;
    }
  }
  void Put(int column, int row, std::uint8_t c, std::uint8_t a, int count = 1) {
    Put(column, row, std::string(count, static_cast<char>(c)), a);
  }
};

::testing::AssertionResult ScreenIs(const pc::TestHost& host, const Expected& want) {
  int wrong = 0;
  auto result = ::testing::AssertionFailure();
  for (int i = 0; i < 2000; ++i) {
    int c = i % 80 + 1, r = i / 80 + 1;
    if (host.Char(c, r) == want.ch[i] && host.Attr(c, r) == want.attr[i]) continue;
    // All differences are counted but only the first eight are listed, so a screen that is wrong
    // throughout still gives a readable message.
    if (++wrong <= 8)
      result << "\n  (" << c << "," << r << "): " << int(host.Char(c, r)) << "/"
             << int(host.Attr(c, r)) << ", want " << int(want.ch[i]) << "/" << int(want.attr[i]);
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return result << "\n  " << wrong << " cells differ";
}

// The alphabet repeats, so text that is shifted or cut in the wrong place shows up: Letters(28)
// ends in "AB".
std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    InitConsole();
    InitScreen();
  }
  void TearDown() override {
    // The segment is program-wide; leave it as a fresh start-up in mode 3 sets it.
    pc::SetVideoMode(3);
    // InitScreen takes the segment from the current mode, so it has to follow the mode change.
    InitScreen();
  }
  void ExpectCursor(int column, int row) {
    EXPECT_EQ(host.CursorColumn(), column);
    EXPECT_EQ(host.CursorRow(), row);
  }

  pc::TestHost host;
};

TEST_F(Screen, VideoSegmentIsMonochromeOnlyInMode7) {
  struct Case {
    std::uint8_t mode;
    std::uint16_t segment;
  } cases[] = {{0, 0xB800}, {1, 0xB800}, {2, 0xB800},   {3, 0xB800},
               {4, 0xB800}, {7, 0xB000}, {0x13, 0xB800}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.mode));
    pc::SetVideoMode(k.mode);
    EXPECT_EQ(VideoSegment(), k.segment);
  }
}

TEST_F(Screen, FastWriteWritesIntoTheBufferTheSegmentNames) {
  struct Case {
    std::uint8_t mode;
    std::uint16_t written, untouched;
  } cases[] = {{3, 0xB800, 0xB000}, {7, 0xB000, 0xB800}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.mode));
    pc::SetVideoMode(k.mode);
    for (std::uint16_t segment : {k.written, k.untouched})
      for (int i = 0; i < pc::kScreenBytes; ++i) pc::ScreenBuffer(segment)[i] = '.';
    // ScreenSegment is set here, so this call belongs after the mode change and before FastWrite.
    InitScreen();
    EXPECT_EQ(ScreenSegment, k.written);
    FastWrite(3, 3, 3, 0, Str("ab"));
    const std::uint8_t* hit = pc::ScreenBuffer(k.written);
    const std::uint8_t* other = pc::ScreenBuffer(k.untouched);
    int i = ((3 - 1) * 80 + (5 - 1)) * 2;  // (5, 3)
    EXPECT_EQ(hit[i], 'a');
    EXPECT_EQ(hit[i + 1], 0x03);
    EXPECT_EQ(hit[i + 2], 'b');
    EXPECT_NE(other[i], 'a');
    // The buffer written is the one the mode shows.
    EXPECT_EQ(host.Char(5, 3), 'a');
  }
}

TEST_F(Screen, WriteAtGoesThroughTheConsole) {
  struct Case {
    int x, y;
    const char* text;
    int column, row;  // where the text lands
    int cursorColumn, cursorRow;
  } cases[] = {
      {16, 5, "Label", 16, 5, 21, 5},
      {78, 3, "abcde", 78, 3, 3, 4},  // wraps after column 80
      {1, 25, "end", 1, 25, 4, 25},
      {0, 5, "x", 40, 12, 41, 12},  // off the screen: written at the cursor
      {81, 5, "x", 40, 12, 41, 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    host.FillCells('.', 0x42);
    TextAttr = 0x1E;
    // The two off-screen cases need a known cursor: x of 0 or 81 is not used as a position, and
    // the text lands at (40, 12) instead.
    MoveCursor(40, 12);
    WriteAt(k.x, k.y, Str(k.text));
    Expected want('.', 0x42);
    want.Put(k.column, k.row, k.text, 0x1E);
    EXPECT_TRUE(ScreenIs(host, want));
    ExpectCursor(k.cursorColumn, k.cursorRow);
  }
}

TEST_F(Screen, WriteAtScrollsAfterRow25) {
  host.FillCells('.', 0x42);
  // Two markers tell a scroll from an overwrite: 'S' moves up from row 2 to row 1, and 'T' is
  // lost.
  host.SetCell(1, 1, 'T', 0x42);
  host.SetCell(1, 2, 'S', 0x42);
  TextAttr = 0x1E;
  // 'a' and 'b' take columns 79 and 80 of row 25. The screen then moves up, which puts them in row
  // 24, and 'c' begins the new last row.
  WriteAt(79, 25, Str("abc"));
  Expected want('.', 0x42);
  want.Put(1, 1, 'S', 0x42);
  want.Put(79, 24, "ab", 0x1E);
  // The new row is blank in TextAttr, not in the old 0x42. It is laid down first because the next
  // line puts 'c' over its first cell.
  want.Put(1, 25, ' ', 0x1E, 80);
  want.Put(1, 25, "c", 0x1E);
  EXPECT_TRUE(ScreenIs(host, want));
  ExpectCursor(2, 25);
}

TEST_F(Screen, WriteAtClippedKeepsTheFirst80Characters) {
  // Texts of 80 characters and more end alike: 80 cells are filled and the cursor wraps to (1, 4).
  // After 79 it still stands in column 80 of row 3.
  struct Case {
    int length;
    int written;
    int cursorColumn, cursorRow;
  } cases[] = {{0, 0, 1, 3},   {5, 5, 6, 3},   {79, 79, 80, 3},
               {80, 80, 1, 4}, {81, 80, 1, 4}, {255, 80, 1, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.length);
    host.FillCells('.', 0x42);
    TextAttr = 0x07;
    std::string text = Letters(k.length);
    WriteAtClipped(Str(text), 1, 3);
    Expected want('.', 0x42);
    want.Put(1, 3, text.substr(0, k.written), 0x07);
    EXPECT_TRUE(ScreenIs(host, want));
    ExpectCursor(k.cursorColumn, k.cursorRow);
  }
}

// The text starts two columns right of X, runs on into the next row, and leaves the
// cursor and TextAttr alone.
TEST_F(Screen, FastWriteStartsTwoColumnsRightOfX) {
  // The first column is x + 2, carried into the next row past 80: 79 gives 81, which is (1, 2).
  // The attribute is bg * 16 + fg cut to a byte: 14 on 9 gives 158, or 0x9E, and 0 on 16 gives
  // 256, which leaves 0x00.
  struct Case {
    std::int16_t x, y, fg, bg;
    const char* text;
    int column, row;  // of the first character
    std::uint8_t attr;
  } cases[] = {
      {3, 3, 3, 0, "ab", 5, 3, 0x03},          {22, 7, 14, 1, "C:\\SHELVUS", 24, 7, 0x1E},
      {79, 1, 7, 0, "xy", 1, 2, 0x07},         {78, 1, 7, 0, "xyz", 80, 1, 0x07},
      {75, 2, 15, 4, "abcdefgh", 77, 2, 0x4F},  // not clipped at the end of the row
      {1, 1, 14, 9, "z", 3, 1, 0x9E},           // background 9 sets the blink bit
      {1, 1, 0, 16, "z", 3, 1, 0x00},           // only the low 8 bits count
      {1, 1, 15, 7, "z", 3, 1, 0x7F},          {0, 1, 2, 0, "z", 2, 1, 0x02},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    host.FillCells('.', 0x42);
    // No case expects this value, so a write that used TextAttr instead of fg and bg would show.
    TextAttr = 0x5A;
    MoveCursor(40, 12);
    FastWrite(k.x, k.y, k.fg, k.bg, Str(k.text));
    Expected want('.', 0x42);
    want.Put(k.column, k.row, k.text, k.attr);
    EXPECT_TRUE(ScreenIs(host, want));
    ExpectCursor(40, 12);
    EXPECT_EQ(TextAttr, 0x5A);
  }
}

TEST_F(Screen, FastWriteOfAnEmptyTextWritesNothing) {
  host.FillCells('.', 0x42);
  MoveCursor(40, 12);
  FastWrite(3, 3, 3, 0, Str(""));
  EXPECT_TRUE(ScreenIs(host, Expected('.', 0x42)));
  ExpectCursor(40, 12);
}

// The BIOS repeat write: TextAttr, the cursor stays on the first cell, never scrolls.
TEST_F(Screen, RepeatCharWritesFromThePositionWithoutMovingOrScrolling) {
  // A run continues past the row end: five cells from column 78 of row 4 cover 78 to 80 and then 1
  // and 2 of row 5. With x 0 or y 26 the run starts at the cursor, which each round sets to (40,
  // 12).
  struct Case {
    std::uint8_t ch;
    int x, y, count;
    int column, row;  // the first cell written and where the cursor stays
  } cases[] = {
      {'*', 10, 4, 1, 10, 4},   {0xCD, 78, 4, 5, 78, 4},  // continues in the next row
      {'#', 80, 25, 1, 80, 25},                           // the last cell: no scrolling
      {'#', 1, 1, 2000, 1, 1},  {'#', 0, 5, 2, 40, 12},   // off the screen: from the cursor
      {'#', 5, 26, 3, 40, 12},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " x" << k.count);
    host.FillCells('.', 0x42);
    TextAttr = 0x1E;
    MoveCursor(40, 12);
    RepeatChar(static_cast<char>(k.ch), k.x, k.y, k.count);
    Expected want('.', 0x42);
    want.Put(k.column, k.row, k.ch, 0x1E, k.count);
    EXPECT_TRUE(ScreenIs(host, want));
    ExpectCursor(k.column, k.row);
  }
}

TEST_F(Screen, RepeatCharWritesOneCellWhenNoCountIsGiven) {
  TextAttr = 0x1E;
  RepeatChar('*', 10, 4);
  // Nothing fills the screen beforehand, so the other cells are expected as the set-up leaves
  // them, blank in 0x07.
  Expected want(' ', 0x07);
  want.Put(10, 4, '*', 0x1E);
  EXPECT_TRUE(ScreenIs(host, want));
}

TEST_F(Screen, FillScreenFillsEveryCellAndLeavesTheCursorHome) {
  host.FillCells('.', 0x42);
  TextAttr = 0x1E;
  MoveCursor(40, 12);
  FillScreen('\xDB');
  EXPECT_TRUE(ScreenIs(host, Expected(0xDB, 0x1E)));
  ExpectCursor(1, 1);
}

TEST_F(Screen, FillPatternShadesTheScreenInTheColourOnTheOldBackground) {
  // The colour's low four bits become the foreground and the old background bits 4 to 6 stay. A
  // colour of 30 is 16 + 14, and the 16 sets the blink bit: on 0x47 that makes 0x80 + 0x40 + 0x0E
  // = 0xCE. On 0xF0, colour 3 drops the old blink bit and gives 0x73.
  struct Case {
    std::uint8_t before;
    std::uint8_t colour;
    std::uint8_t attr;
  } cases[] = {
      {0x07, 8, 0x08}, {0x1E, 8, 0x18}, {0x47, 30, 0xCE}, {0xF0, 3, 0x73}, {0x17, 7, 0x17}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.before) << " colour " << int(k.colour));
    host.FillCells('.', 0x42);
    TextAttr = k.before;
    MoveCursor(40, 12);
    FillPattern(k.colour);
    EXPECT_TRUE(ScreenIs(host, Expected(0xB0, k.attr)));
    ExpectCursor(1, 1);
    EXPECT_EQ(TextAttr, k.attr);
  }
}

// The frame alone, on a screen that is otherwise '.' in 0x42.
Expected Frame(int x1, int y1, int x2, int y2, std::uint8_t attr) {
  Expected want('.', 0x42);
  // The number of columns strictly between the corners: a box from 10 to 12 has 1.
  int inner = x2 - x1 - 1;
  want.Put(x1, y1, 0xC9, attr);
  want.Put(x1 + 1, y1, 0xCD, attr, inner);
  want.Put(x2, y1, 0xBB, attr);
  for (int r = y1 + 1; r < y2; ++r) {
    want.Put(x1, r, 0xBA, attr);
    want.Put(x2, r, 0xBA, attr);
  }
  want.Put(x1, y2, 0xC8, attr);
  want.Put(x1 + 1, y2, 0xCD, attr, inner);
  want.Put(x2, y2, 0xBC, attr);
  return want;
}

// The full-screen box puts its last corner in cell (80, 25), and that write must not scroll. The
// cursor ends on the bottom right corner, not behind it.
TEST_F(Screen, DrawBoxWithoutTitleDrawsOnlyTheFrame) {
  struct Case {
    std::int16_t x1, y1, x2, y2;
  } cases[] = {{13, 2, 68, 24}, {1, 1, 80, 25}, {10, 5, 12, 6}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x1 << "," << k.y1 << "-" << k.x2 << "," << k.y2);
    host.FillCells('.', 0x42);
    TextAttr = 0x13;
    DrawBox(k.x1, k.y1, k.x2, k.y2, Str(""));
    EXPECT_TRUE(ScreenIs(host, Frame(k.x1, k.y1, k.x2, k.y2, 0x13)));
    ExpectCursor(k.x2, k.y2);
  }
}

// The title, enclosed by 0xB5 and 0xC6, overwrites the middle of the top edge through
// the console; at most 80 characters of that are written.
TEST_F(Screen, DrawBoxCentresTheTitleInTheTopEdge) {
  // The title and its two enclosing characters are centred together. Length 6 makes 8 and leaves
  // 72 of 80 columns, 36 of them in front, so 0xB5 goes to column 37. Length 21 makes 23 and
  // leaves 57; the odd column falls to the right, which gives 29.
  struct Case {
    std::int16_t x1, y1, x2, y2;
    int length;      // of the title
    int column;      // where 0xB5 goes
    int titleShown;  // title characters on the screen
    bool closed;     // 0xC6 follows the title
    // The cursor ends just behind the written text, as in 37 + 8 = 45, and wraps to the next row
    // once column 80 is filled.
    int cursorColumn, cursorRow;
  } cases[] = {
      {1, 1, 80, 25, 6, 37, 6, true, 45, 1},
      {1, 1, 80, 25, 21, 29, 21, true, 52, 1},
      {1, 1, 80, 25, 22, 29, 22, true, 53, 1},
      {1, 1, 80, 25, 78, 1, 78, true, 1, 2},  // 0xC6 in column 80
      {1, 1, 80, 25, 1, 39, 1, true, 42, 1},
      {13, 2, 68, 24, 8, 36, 8, true, 46, 2},
      {2, 3, 80, 20, 79, 1, 79, false, 1, 4},   // the closing 0xC6 is cut
      {2, 3, 80, 20, 80, 1, 79, false, 1, 4},   // and the title's own last character
      {2, 3, 80, 20, 100, 1, 79, false, 1, 4},  // the title is cut to 80 first
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.x1 << "," << k.y1 << "-" << k.x2 << "," << k.y2 << " title " << k.length);
    host.FillCells('.', 0x42);
    TextAttr = 0x1E;
    std::string title = Letters(k.length);
    DrawBox(k.x1, k.y1, k.x2, k.y2, Str(title));
    // The frame is laid down first because the title replaces part of its top edge. Where x1 is 2,
    // the title begins in column 1, outside the frame.
    Expected want = Frame(k.x1, k.y1, k.x2, k.y2, 0x1E);
    std::string shown = "\xB5" + title.substr(0, k.titleShown) + (k.closed ? "\xC6" : "");
    want.Put(k.column, k.y1, shown, 0x1E);
    EXPECT_TRUE(ScreenIs(host, want));
    ExpectCursor(k.cursorColumn, k.cursorRow);
  }
}

TEST_F(Screen, HideAndShowCursorDoNotNestAndKeepTheShape) {
  // Hiding sets bit 0x2000 of the shape word and showing clears it, while the other bits stay:
  // 0x0607 becomes 0x2607 and back. A second hide changes nothing, so one show is enough.
  struct Case {
    std::uint16_t shape;
    const char* calls;  // H: HideCursor, S: ShowCursor
    std::uint16_t after;
  } cases[] = {
      {0x0607, "H", 0x2607}, {0x0607, "HH", 0x2607},   {0x0607, "HHS", 0x0607},
      {0x0607, "S", 0x0607}, {0x000D, "HS", 0x000D},   {0x000D, "H", 0x200D},
      {0x2B0C, "S", 0x0B0C}, {0x0607, "HSHS", 0x0607},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.shape << " " << k.calls);
    pc::BiosSetCursorShape(k.shape);
    for (const char* c = k.calls; *c; ++c) *c == 'H' ? HideCursor() : ShowCursor();
    EXPECT_EQ(host.CursorShape(), k.after);
  }
}

TEST_F(Screen, StripSpacesRemovesEverySpaceAndNothingElse) {
  // Only the byte 0x20 is removed; a tab, 0xFF and 0xA0 stay. Two cases use 255 characters, the
  // longest text a ShortString holds.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  ab  cd  ", "abcd"},
      {"C:\\My Dir\\ ", "C:\\MyDir\\"},
      {"    ", ""},
      {"", ""},
      {"none", "none"},
      {"a\tb c", "a\tbc"},
      {"\xB0 \xFF \xA0", "\xB0\xFF\xA0"},
      {std::string(255, ' '), ""},
      {std::string(255, 'x'), std::string(255, 'x')},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    ShortString in = Str(k.in);
    EXPECT_EQ(View(StripSpaces(in)), k.out);
    EXPECT_EQ(View(in), k.in);  // the caller's text stays
  }
}

TEST_F(Screen, UpperCaseChangesOnlyTheLettersAToZ) {
  // Bytes above 0x7F stay as they are. The characters next to both letter ranges catch a
  // comparison that is off by one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abcxyz", "ABCXYZ"},
      {"Zip 2.04g!", "ZIP 2.04G!"},
      {"`{@[", "`{@["},  // the neighbours of a-z and A-Z
      {"ABC", "ABC"},
      {"\x81\x84\x94\xA4\xE1", "\x81\x84\x94\xA4\xE1"},
      {"", ""},
      {std::string(255, 'q'), std::string(255, 'Q')},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    ShortString in = Str(k.in);
    EXPECT_EQ(View(UpperCase(in)), k.out);
    EXPECT_EQ(View(in), k.in);
  }
}

}  // namespace
