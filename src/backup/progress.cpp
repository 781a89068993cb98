#include "backup/progress.h"

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"

namespace backup {
namespace {

using console::kCyan;
using console::kGreen;
using console::kLightBlue;

constexpr int kBannerRows = 14;
constexpr int kLetterTop = 3;   // the block letters fill rows 3-9
constexpr int kLetterLeft = 5;  // and start in column 5
constexpr int kLetterRows = 7;

// Block letters, two cells a stroke so that they read as well in a terminal as on a
// PC screen: each glyph is six cells wide, one cell apart, so the name spans columns
// 5-59, clear of the version in 65-69.
constexpr int kGlyphWidth = 6;
constexpr int kGlyphCount = 8;
constexpr std::string_view kGlyphs[kLetterRows] = {
    // K     E      S      T      R      O      V      A
    "##  ## ######  ####  ###### #####   ####  ##  ##   ##  ",
    "## ##  ##     ##  ##   ##   ##  ## ##  ## ##  ##  #### ",
    "####   ##     ##       ##   ##  ## ##  ## ##  ## ##  ##",
    "###    #####   ####    ##   #####  ##  ## ##  ## ##  ##",
    "####   ##         ##   ##   ## ##  ##  ## ##  ## ######",
    "## ##  ##     ##  ##   ##   ##  ## ##  ##  ####  ##  ##",
    "##  ## ######  ####    ##   ##  ##  ####    ##   ##  ##",
};
constexpr int kNameWidth = kGlyphCount * (kGlyphWidth + 1) - 1;
constexpr bool GlyphRowsFit() {
  for (std::string_view row : kGlyphs)
    if (static_cast<int>(row.size()) != kNameWidth) return false;
  return kLetterLeft + kNameWidth - 1 < 63;  // row 9 must end before column 63
}
static_assert(GlyphRowsFit());

constexpr std::string_view kVersion = "v" KESTROVA_VERSION;
constexpr int kVersionColumn = 65;
constexpr int kVersionRow = 9;
constexpr int kBoxLeft = 5, kBoxRight = 20, kBoxTop = 11, kBoxBottom = 13;

bool IsLetterCell(int column, int row) {
  int r = row - kLetterTop, c = column - kLetterLeft;
  if (r < 0 || r >= kLetterRows || c < 0 || c >= static_cast<int>(kGlyphs[r].size())) return false;
  return kGlyphs[r][c] == '#';
}

// One cell of the banner: its character and colour.
void BannerCell(int column, int row, char& ch, std::uint8_t& colour) {
  ch = console::kLightShade;
  colour = kLightBlue;
  if (IsLetterCell(column, row)) {
    ch = console::kFullBlock;
    colour = kGreen;
  } else if (row == kVersionRow && column >= kVersionColumn &&
             column < kVersionColumn + static_cast<int>(kVersion.size())) {
    ch = kVersion[column - kVersionColumn];
    colour = kGreen;
  } else if (row >= kBoxTop && row <= kBoxBottom && column >= kBoxLeft && column <= kBoxRight) {
    colour = kCyan;
    bool side = column == kBoxLeft || column == kBoxRight;
    if (row == kBoxTop)
      ch = column == kBoxLeft ? '\xC9' : column == kBoxRight ? '\xBB' : '\xCD';
    else if (row == kBoxBottom)
      ch = column == kBoxLeft ? '\xC8' : column == kBoxRight ? '\xBC' : '\xCD';
    else
      ch = side ? '\xBA' : ' ';
  }
}

}  // namespace

void DrawProgressScreen() {
  console::ClearScreen();
  console::MoveCursor(1, 1);
  // One stream of 14 full rows; the console's wrap after column 80 starts each next
  // row, and the last cell leaves the cursor on (1, 15). Each run of one colour within
  // a row is one write, so a pending Ctrl-Break shows after row 1's shade.
  for (int row = 1; row <= kBannerRows; ++row) {
    char run[80];
    int length = 0;
    std::uint8_t runColour = 0;
    for (int column = 1; column <= 80; ++column) {
      char ch;
      std::uint8_t colour;
      BannerCell(column, row, ch, colour);
      if (length > 0 && colour != runColour) {
        console::WriteText(std::string_view(run, length));
        length = 0;
      }
      if (length == 0) {
        runColour = colour;
        console::SetTextColour(colour);
      }
      run[length++] = ch;
    }
    console::WriteText(std::string_view(run, length));
  }
}

void ShowStepLabel(ShortString label) { console::WriteAt(7, 12, label); }

}  // namespace backup
