// Screen primitives shared by the program's screens: writes at a position through the
// console, straight into the screen buffer and through the BIOS repeat write; the
// shade, frames, cursor hiding; two text helpers.
#pragma once

#include <cstdint>

#include "console/short_string.h"

namespace console {

constexpr char kLightShade = '\xB0';
constexpr char kFullBlock = '\xDB';

// The screen buffer segment for the current video mode: 0xB000 in mode 7, else 0xB800.
std::uint16_t VideoSegment();
// Start-up determines the segment once; FastWrite and PutCell write there.
void InitScreen();
extern std::uint16_t ScreenSegment;

void WriteAt(std::uint8_t x, std::uint8_t y, ShortString s);
void WriteAtClipped(ShortString s, std::uint8_t x, std::uint8_t y);
// Starts two columns right of X: the settings form's layout relies on it.
void FastWrite(std::int16_t x, std::int16_t y, std::int16_t fg, std::int16_t bg, ShortString s);
// One cell of the screen buffer at Column, Row (1-based); the cursor does not move.
void PutCell(std::uint8_t column, std::uint8_t row, char ch, std::uint8_t fg, std::uint8_t bg);
void RepeatChar(char ch, std::uint8_t x, std::uint8_t y, std::uint16_t count = 1);
void FillScreen(char ch);
void FillPattern(std::uint8_t colour);
void DrawBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, ShortString title);
void HideCursor();
void ShowCursor();
ShortString StripSpaces(ShortString s);
ShortString UpperCase(ShortString s);

}  // namespace console
