/*
 * Draws the banner with its label box into a test host, then reads characters, attributes and the
 * cursor back to compare them. ExpectBanner sorts rows 1 to 14 with InLetterArea, takes the cells
 * outside the letters from ExpectedCell, and wants the rows below blank. Each test builds its
 * TestHost and sets console::TextAttr before drawing, because that global supplies the background
 * and the clearing attribute and the drawing leaves it changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "backup/progress.h"
#include "console/console.h"
#include "platform/test_host.h"

namespace {

constexpr std::uint8_t kShade = 0xB0, kBlock = 0xDB;

// What the banner's layout table puts in a cell outside the letter area: the
// character and the foreground colour. The letter area is checked on its own.
bool InLetterArea(int column, int row) {
  // Rows 3 to 8 reach column 65, but row 9 stops at 62 because the version text occupies its
  // columns 65 to 69.
  if (row >= 3 && row <= 8) return column >= 5 && column <= 65;
  if (row == 9) return column >= 5 && column <= 62;
  return false;
}

void ExpectedCell(int column, int row, std::uint8_t& ch, std::uint8_t& colour) {
  ch = kShade;
  colour = 9;
  if (row == 9 && column >= 65 && column <= 69) {
    ch = static_cast<std::uint8_t>(std::string("v2.50")[column - 65]);
    colour = 2;
  } else if (row >= 11 && row <= 13 && column >= 5 && column <= 20) {
    colour = 3;
    const char* top = "\xC9\xCD\xBB";
    const char* middle = "\xBA \xBA";
    const char* bottom = "\xC8\xCD\xBC";
    const char* edge = row == 11 ? top : row == 12 ? middle : bottom;
    // Each three-character string holds left edge, filling and right edge. Column 5 picks index 0,
    // column 20 index 2, and columns 6 to 19 repeat index 1, so row 12 is blank inside until a
    // label is shown.
    int part = column == 5 ? 0 : column == 20 ? 2 : 1;
    ch = static_cast<std::uint8_t>(edge[part]);
  }
}

// Checks the 14 banner rows on background Bg, and rows 15-25 blank in ClearAttr.
void ExpectBanner(const pc::TestHost& host, std::uint8_t bg, std::uint8_t clearAttr) {
  for (int row = 1; row <= 14; ++row) {
    int letterCells = 0;
    for (int column = 1; column <= 80; ++column) {
      SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
      std::uint8_t ch = host.Char(column, row), attr = host.Attr(column, row);
      EXPECT_EQ(attr >> 4, bg);
      if (InLetterArea(column, row)) {
        // Letter shapes are not compared: a block must have colour 2 and anything else must be
        // shade in colour 9.
        if (ch == kBlock) {
          ++letterCells;
          EXPECT_EQ(attr & 0x0F, 2);
        } else {
          EXPECT_EQ(ch, kShade);
          EXPECT_EQ(attr & 0x0F, 9);
        }
        continue;
      }
      std::uint8_t wantCh, wantColour;
      ExpectedCell(column, row, wantCh, wantColour);
      EXPECT_EQ(ch, wantCh);
      EXPECT_EQ(attr & 0x0F, wantColour);
    }
    // Seven rows of letters: rows 3 to 9 each hold some.
    if (row >= 3 && row <= 9) {
      EXPECT_GT(letterCells, 0) << "row " << row;
    }
  }
  for (int row = 15; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // ASSERT leaves the function at the first wrong cell, so a screen left uncleared does not
      // report all 880 cells.
      ASSERT_EQ(host.Char(column, row), ' ') << column << "," << row;
      ASSERT_EQ(host.Attr(column, row), clearAttr) << column << "," << row;
    }
  }
}

void ExpectCursor(int column, int row) {
  pc::MachineView v = pc::View();
  // The view counts from 0 and the tests from 1, so (1, 15) means CursorColumn 0 and CursorRow 14.
  EXPECT_EQ(v.CursorColumn + 1, column);
  EXPECT_EQ(v.CursorRow + 1, row);
}

TEST(ProgressScreen, FirstDrawingInStartUpAttributeLaterOnesInColourNine) {
  pc::TestHost host;
  console::TextAttr = 0x1E;                    // yellow on blue, as start-up might leave it
  console::WriteText(std::string(1999, 'x'));  // a screen to clear
  backup::DrawProgressScreen();
  ExpectBanner(host, 1, 0x1E);
  ExpectCursor(1, 15);
  // The blue background stays and the foreground becomes 9, which is why the second drawing clears
  // with 0x19 instead of 0x1E.
  EXPECT_EQ(console::TextAttr, 0x19);

  backup::DrawProgressScreen();
  ExpectBanner(host, 1, 0x19);
  ExpectCursor(1, 15);
  EXPECT_EQ(console::TextAttr, 0x19);
}

TEST(ProgressScreen, BlackBackground) {
  pc::TestHost host;
  console::TextAttr = 0x07;
  backup::DrawProgressScreen();
  ExpectBanner(host, 0, 0x07);
  ExpectCursor(1, 15);
}

TEST(ProgressScreen, LabelsFillTheBox) {
  // Every label is padded to exactly 12 characters, the width of columns 7 to 18.
  for (const char* label : {"       *.DTA", "SHELVUS .INI", "PRINTERS.DEF", "  COMPLETE  "}) {
    SCOPED_TRACE(label);
    pc::TestHost host;
    console::TextAttr = 0x07;
    backup::DrawProgressScreen();
    backup::ShowStepLabel(Str(label));
    EXPECT_EQ(host.Text(7, 12, 12), label);
    for (int column = 7; column <= 18; ++column) EXPECT_EQ(host.Attr(column, 12), 0x09);
    EXPECT_EQ(host.Text(5, 12, 2), "\xBA ");
    EXPECT_EQ(host.Text(19, 12, 2), " \xBA");
    EXPECT_EQ(host.Attr(5, 12), 0x03);
    EXPECT_EQ(host.Attr(20, 12), 0x03);
    ExpectCursor(19, 12);
  }
}

TEST(ProgressScreen, DtaLabelCells) {
  pc::TestHost host;
  console::TextAttr = 0x07;
  backup::DrawProgressScreen();
  backup::ShowStepLabel(Str("       *.DTA"));
  EXPECT_EQ(host.Text(7, 12, 7), "       ");
  EXPECT_EQ(host.Char(14, 12), '*');
  EXPECT_EQ(host.Char(15, 12), '.');
  EXPECT_EQ(host.Text(16, 12, 3), "DTA");
}

}  // namespace
