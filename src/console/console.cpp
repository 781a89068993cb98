/*
 * Writes text through Put, which draws one character at the BIOS cursor with TextAttr, and reads
 * keys from the BIOS-style queue one character at a time. Writes and key reads also pass through
 * CheckBreak, which is where a pending Ctrl-Break takes effect. An extended key takes two ReadChar
 * calls, with its second half held in between.
 */
#include "console/console.h"

#include <cstdlib>

#include "console/short_string.h"
#include "platform/pc.h"

namespace console {

std::uint8_t TextAttr = 0x07;

namespace {

char gPendingScan = 0;  // the scan code ReadChar owes after delivering 0
bool gHasPendingScan = false;
void (*gBreakHandler)() = nullptr;

void Put(std::uint8_t c) {
  std::uint8_t column, row;
  pc::BiosGetCursorPos(column, row);
  switch (c) {
    case 7:
      pc::SpeakerOn(800);
      pc::SpeakerOff();
      return;
    case 8:
      // Only the cursor moves; the character there stays on the screen.
      if (column > 0) --column;
      break;
    case 10:
      ++row;
      break;
    case 13:
      column = 0;
      break;
    default: {
      pc::FillCells(pc::ActivePage(), row * pc::kColumns + column, 1, c, TextAttr);
      if (++column == pc::kColumns) {
        column = 0;
        ++row;
      }
    }
  }
  // A character moves down one row at most, so a single scroll is enough.
  if (row == pc::kRows) {
    pc::ScrollUp(pc::ActivePage(), TextAttr);
    row = pc::kRows - 1;
  }
  pc::BiosSetCursorPos(column, row);
}

// Nothing is saved: the handler ends the program.
void CheckBreak() {
  if (!pc::BreakPending()) return;
  pc::ClearBreak();
  pc::FlushKeys();
  gHasPendingScan = false;
  // Put is used directly because WriteText would enter CheckBreak again if another break came.
  for (char c : std::string_view("^C\r\n")) Put(static_cast<std::uint8_t>(c));
  if (gBreakHandler != nullptr) gBreakHandler();
  std::abort();  // no handler installed, or one that came back: a fault of the program
}

}  // namespace

void InitConsole() {
  std::uint8_t mode = pc::VideoMode();
  // Modes 0 to 3 and 7 are text modes and are kept; any other is replaced by colour text mode 3.
  if (mode > 3 && mode != 7) pc::SetVideoMode(3);
  std::uint8_t column, row;
  pc::BiosGetCursorPos(column, row);
  // A cell is a character byte followed by its attribute byte. The colours under the cursor are
  // adopted without blinking: 0x87 becomes 0x07.
  TextAttr = pc::ActivePage()[(row * pc::kColumns + column) * 2 + 1] & 0x7F;
  gHasPendingScan = false;
}

void ClearScreen() {
  pc::FillCells(pc::ActivePage(), 0, pc::kCells, ' ', TextAttr);
  pc::BiosSetCursorPos(0, 0);
}

void MoveCursor(int column, int row) {
  // Tested before the narrowing casts, which would turn column 257 into 0.
  if (column < 1 || column > pc::kColumns || row < 1 || row > pc::kRows) return;
  pc::BiosSetCursorPos(static_cast<std::uint8_t>(column - 1), static_cast<std::uint8_t>(row - 1));
}

void SetTextColour(std::uint8_t colour) {
  // The background is kept: colour 30 on 0x17 gives 0x10 | 0x0E | 0x80 = 0x9E.
  TextAttr =
      static_cast<std::uint8_t>((TextAttr & 0x70) | (colour & 0x0F) | (colour >= 16 ? 0x80 : 0));
}

void WriteText(std::string_view text) {
  for (char c : text) Put(static_cast<std::uint8_t>(c));
  // Checked after the loop, so a text is written whole before a break ends the program.
  CheckBreak();
}

void WriteChar(char c) {
  Put(static_cast<std::uint8_t>(c));
  CheckBreak();
}

void WriteNumber(std::int16_t value) { WriteText(View(NumberText(value))); }

void WriteFlag(std::uint8_t flag) { WriteText(flag != 0 ? "TRUE" : "FALSE"); }

void EndLine() { WriteText("\r\n"); }

bool KeyWaiting() {
  CheckBreak();
  // The second half of an extended key counts as waiting though the queue may be empty.
  if (gHasPendingScan) return true;
  bool waiting = pc::KeyAvailable();
  // A break that arrives during the look queues an empty key word; that is not a key
  // for the caller to act on.
  CheckBreak();
  return waiting;
}

void WaitForKeyWaiting() {
  CheckBreak();
  if (gHasPendingScan) return;
  pc::WaitKeyAvailable();
  CheckBreak();
}

char ReadChar() {
  CheckBreak();
  if (gHasPendingScan) {
    gHasPendingScan = false;
    return gPendingScan;
  }
  std::uint16_t key = pc::ReadKey();
  // A break can end the wait in ReadKey, so it is handled before the key word is used.
  CheckBreak();
  char c = static_cast<char>(key & 0xFF);
  if (c == 0) {
    // F1 arrives as 0x3B00: this call returns 0 and the next one 0x3B.
    gPendingScan = static_cast<char>(key >> 8);
    gHasPendingScan = true;
  }
  return c;
}

void StartTone(std::uint16_t hz) {
  // At 18 Hz or below nothing is changed, so a tone already sounding goes on.
  if (hz > 18) pc::SpeakerOn(hz);
}

void Pause(std::uint16_t ms) {
  if (ms > 0) pc::Delay(ms);
}

void StopTone() { pc::SpeakerOff(); }

void SetBreakHandler(void (*handler)()) { gBreakHandler = handler; }

}  // namespace console
