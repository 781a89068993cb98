/*
 * Puts text on the screen by three routes. WriteAt prints through the console, RepeatChar has the
 * BIOS write in the current TextAttr, and FastWrite and PutCell store cells straight into the
 * buffer at ScreenSegment with their own colours. Run InitScreen before those two, or they use the
 * colour segment.
 */
#include "console/screen.h"

#include "console/console.h"
#include "platform/pc.h"

namespace console {

std::uint16_t ScreenSegment = pc::kColourSegment;

std::uint16_t VideoSegment() { return pc::ActiveSegment(); }

void InitScreen() { ScreenSegment = VideoSegment(); }

void WriteAt(std::uint8_t x, std::uint8_t y, ShortString s) {
  MoveCursor(x, y);
  WriteText(View(s));
}

void WriteAtClipped(ShortString s, std::uint8_t x, std::uint8_t y) {
  if (s.Length > 80) s.Length = 80;
  WriteAt(x, y, s);
}

void FastWrite(std::int16_t x, std::int16_t y, std::int16_t fg, std::int16_t bg, ShortString s) {
  if (s.Length == 0) return;
  // The cell index counts from 0, so x = 1, y = 1 gives index 2, the third column. Background 1 on
  // foreground 7 makes attribute 23.
  pc::PutCells(pc::ScreenBuffer(ScreenSegment), (y - 1) * pc::kColumns + x + 1, View(s),
               static_cast<std::uint8_t>(bg * 16 + fg));
}

void PutCell(std::uint8_t column, std::uint8_t row, char ch, std::uint8_t fg, std::uint8_t bg) {
  pc::PutCells(pc::ScreenBuffer(ScreenSegment), (row - 1) * pc::kColumns + (column - 1),
               std::string_view(&ch, 1), static_cast<std::uint8_t>(bg * 16 + fg));
}

void RepeatChar(char ch, std::uint8_t x, std::uint8_t y, std::uint16_t count) {
  MoveCursor(x, y);
  pc::BiosWriteCharAttr(static_cast<std::uint8_t>(ch), TextAttr, count);
}

void FillScreen(char ch) { RepeatChar(ch, 1, 1, pc::kCells); }

void FillPattern(std::uint8_t colour) {
  ClearScreen();
  SetTextColour(colour);
  FillScreen(kLightShade);
}

void DrawBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
             ShortString title) {
  if (title.Length > 80) title.Length = 80;
  auto at = [](std::int16_t v) { return static_cast<std::uint8_t>(v); };
  // Cells between the corners: 1 to 80 leaves 78. The count is unsigned, so x2 must lie right of
  // x1.
  std::uint16_t inner = static_cast<std::uint16_t>(x2 - x1 - 1);
  RepeatChar('\xC9', at(x1), at(y1));
  RepeatChar('\xCD', at(x1 + 1), at(y1), inner);
  RepeatChar('\xBB', at(x2), at(y1));
  for (std::int16_t r = y1 + 1; r <= y2 - 1; ++r) {
    RepeatChar('\xBA', at(x1), at(r));
    RepeatChar('\xBA', at(x2), at(r));
  }
  RepeatChar('\xC8', at(x1), at(y2));
  RepeatChar('\xCD', at(x1 + 1), at(y2), inner);
  RepeatChar('\xBC', at(x2), at(y2));
  if (title.Length == 0) return;
  ShortString t = Concat({"\xB5", View(title), "\xC6"});
  // Centres the title with its two end pieces: x1 = 1, x2 = 80 and length 10 give 1 + 39 - 5 = 35.
  int c = x1 + (x2 - x1) / 2 - (title.Length + 1) / 2;
  WriteAtClipped(t, at(c), at(y1));
}

void HideCursor() { pc::BiosSetCursorShape(pc::BiosGetCursorShape() | pc::kCursorHidden); }

// Clears only bit 13, so the cursor's other shape bits survive hiding and showing.
void ShowCursor() { pc::BiosSetCursorShape(pc::BiosGetCursorShape() & 0xDFFF); }

// Drops inner spaces too: "a b " becomes "ab".
ShortString StripSpaces(ShortString s) {
  ShortString out{};
  for (char c : View(s))
    if (c != ' ') Append(out, c);
  return out;
}

ShortString UpperCase(ShortString s) {
  // Only a to z change; accented code page letters stay as they are.
  for (int i = 0; i < s.Length; ++i)
    if (s.Chars[i] >= 'a' && s.Chars[i] <= 'z') s.Chars[i] = static_cast<char>(s.Chars[i] - 32);
  return s;
}

}  // namespace console
