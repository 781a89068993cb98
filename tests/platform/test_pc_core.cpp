// The emulated PC under the console: video memory, the BIOS video functions, the key
// queue, Ctrl-Break, and the test host that drives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"

namespace {

TEST(TestHost, StartsFromThePowerOnState) {
  std::optional<pc::TestHost> host;
  host.emplace();
  // Leave every piece of state changed.
  pc::SetVideoMode(7);
  host->FillCells('x', 0x4F);
  pc::SetVideoMode(3);
  host->FillCells('y', 0x1E);
  pc::BiosSetCursorPos(40, 20);
  pc::BiosSetCursorShape(0x2000);
  pc::PushKey(0x1E61);
  pc::RaiseBreak();
  host.reset();
  host.emplace();
  EXPECT_EQ(pc::VideoMode(), 3);
  for (std::uint16_t segment : {pc::kColourSegment, pc::kMonoSegment}) {
    const std::uint8_t* page = pc::ScreenBuffer(segment);
    for (int i = 0; i < pc::kScreenBytes; i += 2) {
      ASSERT_EQ(page[i], ' ') << segment << " " << i;
      ASSERT_EQ(page[i + 1], 0x07) << segment << " " << i;
    }
  }
  EXPECT_EQ(host->CursorColumn(), 1);
  EXPECT_EQ(host->CursorRow(), 1);
  EXPECT_EQ(host->CursorShape(), pc::kDefaultCursorShape);
  EXPECT_FALSE(pc::KeyQueued());
  EXPECT_FALSE(pc::BreakPending());
}

// A test that reads more keys than its script holds fails at once instead of waiting
// for a key that never comes.
TEST(TestHost, RunningOutOfKeysFailsInsteadOfHanging) {
  pc::TestHost host;
  console::InitConsole();
  EXPECT_THROW(console::ReadChar(), pc::OutOfKeys);
  EXPECT_THROW(pc::ReadKey(), pc::OutOfKeys);
  host.Keys("ab");
  EXPECT_EQ(console::ReadChar(), 'a');
  EXPECT_EQ(console::ReadChar(), 'b');
  EXPECT_THROW(console::ReadChar(), pc::OutOfKeys);
  EXPECT_THROW(
      {
        while (!console::KeyWaiting()) {
        }
      },
      pc::OutOfKeys);
  EXPECT_THROW(
      {
        while (!pc::KeyAvailable()) {
        }
      },
      pc::OutOfKeys);
}

TEST(TestHost, ReadsCellsOneBased) {
  pc::TestHost host;
  std::uint8_t* page = pc::ScreenBuffer(pc::kColourSegment);
  page[0] = 'a';
  page[1] = 0x1E;
  page[((24 * 80) + 79) * 2] = 'z';
  page[((24 * 80) + 79) * 2 + 1] = 0x70;
  page[(80 + 2) * 2] = 'Q';
  EXPECT_EQ(host.Char(1, 1), 'a');
  EXPECT_EQ(host.Attr(1, 1), 0x1E);
  EXPECT_EQ(host.Char(80, 25), 'z');
  EXPECT_EQ(host.Attr(80, 25), 0x70);
  EXPECT_EQ(host.Text(2, 2, 3), " Q ");
  host.SetCell(4, 5, 'k', 0x9C);
  EXPECT_EQ(page[(4 * 80 + 3) * 2], 'k');
  EXPECT_EQ(page[(4 * 80 + 3) * 2 + 1], 0x9C);
}

TEST(PcVideo, TextModesBlankThePageAndHomeTheCursor) {
  pc::TestHost host;
  struct Case {
    std::uint8_t mode;
    std::uint16_t shown;  // the segment whose page the host shows
  } cases[] = {{3, pc::kColourSegment}, {7, pc::kMonoSegment}, {2, pc::kColourSegment}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.mode));
    host.FillCells('x', 0x4F);
    pc::BiosSetCursorPos(10, 10);
    pc::SetVideoMode(k.mode);
    EXPECT_EQ(pc::VideoMode(), k.mode);
    EXPECT_EQ(pc::View().Screen, pc::ScreenBuffer(k.shown));
    EXPECT_EQ(host.Char(80, 25), ' ');
    EXPECT_EQ(host.Attr(80, 25), 0x07);
    EXPECT_EQ(host.CursorColumn(), 1);
    EXPECT_EQ(host.CursorRow(), 1);
  }
  EXPECT_EQ(pc::ScreenBuffer(0xA000), nullptr);
  EXPECT_NE(pc::ScreenBuffer(pc::kColourSegment), pc::ScreenBuffer(pc::kMonoSegment));
}

TEST(PcVideo, CursorPositionAndShape) {
  pc::TestHost host;
  pc::BiosSetCursorPos(79, 24);
  std::uint8_t column = 0, row = 0;
  pc::BiosGetCursorPos(column, row);
  EXPECT_EQ(column, 79);
  EXPECT_EQ(row, 24);
  pc::BiosSetCursorShape(0x2B0C);
  EXPECT_EQ(pc::BiosGetCursorShape(), 0x2B0C);
  EXPECT_EQ(host.CursorShape(), 0x2B0C);
}

// Function 09h: copies from the cursor cell on, row after row; the cursor stays, the
// screen never scrolls, cells past the last one are dropped.
TEST(PcVideo, RepeatWriteWrapsRowsAndNeverScrolls) {
  pc::TestHost host;
  struct Case {
    int column, row, count;
    int written;  // cells written from the cursor on
  } cases[] = {{1, 1, 1, 1}, {78, 3, 5, 5}, {80, 25, 1, 1}, {79, 25, 5, 2}, {1, 1, 2000, 2000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.column << "," << k.row << " x" << k.count);
    host.FillCells('.', 0x42);
    pc::BiosSetCursorPos(static_cast<std::uint8_t>(k.column - 1),
                         static_cast<std::uint8_t>(k.row - 1));
    pc::BiosWriteCharAttr('#', 0x1E, static_cast<std::uint16_t>(k.count));
    int first = (k.row - 1) * 80 + (k.column - 1);
    for (int i = 0; i < 2000; ++i) {
      bool hit = i >= first && i < first + k.written;
      ASSERT_EQ(host.Char(i % 80 + 1, i / 80 + 1), hit ? '#' : '.') << i;
      ASSERT_EQ(host.Attr(i % 80 + 1, i / 80 + 1), hit ? 0x1E : 0x42) << i;
    }
    EXPECT_EQ(host.CursorColumn(), k.column);
    EXPECT_EQ(host.CursorRow(), k.row);
  }
}

// The page operations drop every cell outside the page, wherever a write starts.
TEST(PcVideo, PageOperationsStayInsideThePage) {
  pc::TestHost host;
  struct Case {
    const char* Name;
    int Cell, Count;
    int First, Written;  // the cells that change
  } cases[] = {
      {"inside", 85, 3, 85, 3},
      {"up to the last cell", 1997, 3, 1997, 3},
      {"past the last cell", 1998, 5, 1998, 2},
      {"before the first cell", -2, 4, 0, 2},
      {"wholly outside", 2000, 3, 0, 0},
      {"the whole page", 0, 2000, 0, 2000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    for (bool text : {false, true}) {
      host.FillCells('.', 0x42);
      std::uint8_t* page = pc::ActivePage();
      if (text)
        pc::PutCells(page, k.Cell, std::string(static_cast<std::size_t>(k.Count), '#'), 0x1E);
      else
        pc::FillCells(page, k.Cell, k.Count, '#', 0x1E);
      for (int i = 0; i < 2000; ++i) {
        bool hit = i >= k.First && i < k.First + k.Written;
        ASSERT_EQ(host.Char(i % 80 + 1, i / 80 + 1), hit ? '#' : '.') << i << " text " << text;
        ASSERT_EQ(host.Attr(i % 80 + 1, i / 80 + 1), hit ? 0x1E : 0x42) << i << " text " << text;
      }
    }
  }
}

// Scrolling moves every row up one; the new last row is blank, in the given attribute
// or with the attributes the row had.
TEST(PcVideo, ScrollUpBlanksTheLastRow) {
  pc::TestHost host;
  for (int attr : {0x1E, pc::kKeepAttributes}) {
    SCOPED_TRACE(attr);
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        host.SetCell(column, row, static_cast<std::uint8_t>('A' + row - 1),
                     static_cast<std::uint8_t>(row));
    pc::ScrollUp(pc::ActivePage(), attr);
    for (int row = 1; row <= 24; ++row) {
      ASSERT_EQ(host.Char(7, row), 'A' + row) << row;
      ASSERT_EQ(host.Attr(7, row), row + 1) << row;
    }
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(host.Char(column, 25), ' ') << column;
      ASSERT_EQ(host.Attr(column, 25), attr == pc::kKeepAttributes ? 25 : attr) << column;
    }
  }
}

TEST(PcKeyboard, QueueKeepsOrderAndLookingConsumesNothing) {
  pc::TestHost host;
  pc::PushKey(0x1E61);
  pc::PushKey(0x3B00);
  pc::PushKey(0x1C0D);
  EXPECT_TRUE(pc::KeyAvailable());
  EXPECT_TRUE(pc::KeyAvailable());
  EXPECT_EQ(pc::ReadKey(), 0x1E61);
  EXPECT_EQ(pc::ReadKey(), 0x3B00);
  pc::FlushKeys();
  EXPECT_FALSE(pc::KeyQueued());
  host.Key(0x011B);
  EXPECT_EQ(pc::ReadKey(), 0x011B);  // scripted keys arrive when the queue is read
}

// Ctrl-Break puts an empty key word into the queue, so a waiting key read returns.
TEST(PcKeyboard, BreakIsFlaggedAndWakesAWaitingRead) {
  pc::TestHost host;
  EXPECT_FALSE(pc::BreakPending());
  host.BreakAfterScript();
  EXPECT_EQ(pc::ReadKey(), 0x0000);
  EXPECT_TRUE(pc::BreakPending());
  pc::ClearBreak();
  EXPECT_FALSE(pc::BreakPending());
}

TEST(PcProgram, ExitEndsWithItsCode) {
  pc::TestHost host;
  for (int code : {0, 1, 255}) {
    try {
      pc::Exit(code);
      ADD_FAILURE() << "Exit returned";
    } catch (const pc::ProgramExit& e) {
      EXPECT_EQ(e.Code, code);
    }
  }
}

// Input that ends while the program waits for a key goes to the program's handler; a
// program without one ends with the read fault instead of waiting for ever.
TEST(PcProgram, InputEndedGoesToTheProgramsHandler) {
  pc::TestHost host;
  try {
    pc::InputEnded();
    ADD_FAILURE() << "InputEnded returned";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.Code, 100);
  }
  EXPECT_EQ(host.messages, "Runtime error 100 at 0000:0000.\n");
  pc::SetInputEndedHandler([] { pc::Fail("No more keys.", 3); });
  try {
    pc::InputEnded();
    ADD_FAILURE() << "InputEnded returned";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.Code, 3);
  }
  EXPECT_EQ(host.Text(1, 2, 13), "No more keys.");
}

}  // namespace
