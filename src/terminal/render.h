// The emulated screen on a terminal: turns the PC's page into the bytes that bring a
// terminal from what it shows now to what the page holds. Pure functions over plain
// records, so the unit tests and the byte-count benchmark drive them without a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "platform/pc.h"
#include "terminal/colours.h"

namespace pc::term {

// What the terminal can do, from its terminfo entry and the locale.
struct Caps {
  int Columns = kColumns;  // the terminal's size; the page is clipped to it
  int Rows = kRows;
  // The colours of its terminfo entry: 8 for a terminal without one, which is still
  // drawn on; ColourModeFor turns them into a colour mode.
  int Colours = 8;
  bool Addressable = true;       // the cursor can be placed: the screen can be drawn
  bool Utf8 = true;              // else ASCII substitutes for every glyph beyond ASCII
  bool BackColourErase = false;  // erased cells take the current background
  bool EraseChars = false;       // erase n characters in place
  // Writing the last column leaves the cursor there (no wrap until the next
  // character), so the bottom-right cell can be written without scrolling.
  bool KeepsLastColumn = false;
  // Automatic margins are switched off while the program owns the terminal, so no
  // write can wrap or scroll; switched on again when it is given back.
  bool MarginsOff = false;
  // The terminal's alternate screen, entered and left (smcup, rmcup); both empty when
  // it has none.
  static constexpr int kMaxOwnScreenBytes = 23;
  char OwnScreenOn[kMaxOwnScreenBytes + 1] = {};
  char OwnScreenOff[kMaxOwnScreenBytes + 1] = {};
};

// Without a terminfo entry: what every ANSI terminal does.
Caps SafeDefaultCaps();
// The terminal named Term (null, empty or unknown: the safe default) as its terminfo
// entry describes it; the size stays 80 x 25. "dumb", and an entry that cannot place
// the cursor, are not Addressable.
Caps CapsFor(const char* term, bool utf8);

// What the terminal shows as far as the renderer knows: one key per cell (see
// terminal_render.cpp), the current attributes, cursor position and visibility.
struct Shown {
  std::uint32_t Cell[kRows][kColumns];
  int Attr;           // attribute byte the terminal draws in; kUnknown, or kReset
  int Row, Column;    // 0-based; kUnknown, or Column kPastEnd after the last column
  int CursorVisible;  // 0, 1, kUnknown
  // The page cell that the terminal's top-left cell shows: a terminal smaller than the
  // page shows the part of it that holds the PC cursor.
  int Top = 0, Left = 0;
  // The page as last drawn, so that a terminal row whose page row is as it was then
  // is passed over without a look at its cells: Seen holds the page, SeenRow which
  // terminal rows show it (for the view at SeenTop, SeenLeft), NonBlank how many of a
  // row's shown cells are not blank.
  std::uint8_t Seen[kScreenBytes];
  bool SeenRow[kRows];
  int SeenTop = 0, SeenLeft = 0;
  std::uint8_t NonBlank[kRows];
};
constexpr int kUnknown = -1;
constexpr int kReset = -2;    // the terminal's own default colours
constexpr int kPastEnd = -3;  // after a write into the terminal's last column

// Nothing known: the next Render draws every visible cell. The view stays where it is.
void Forget(Shown& shown);

// Appends to Out the bytes that show View in the colours of Mode, and records them in
// Shown (which holds to one mode: a change of mode needs a redraw). With Redraw the
// terminal's contents count as unknown (start, resize, after a child program) and
// the whole terminal is cleared first.
void Render(const MachineView& view, const Caps& caps, ColourMode mode, bool redraw, Shown& shown,
            std::string& out);

// The two ways Render picks from, for measuring its pick: only the cells that changed;
// the terminal cleared and every cell sent that differs from the cleared blank.
void RenderChanges(const MachineView& view, const Caps& caps, ColourMode mode, Shown& shown,
                   std::string& out);
void RenderCleared(const MachineView& view, const Caps& caps, ColourMode mode, Shown& shown,
                   std::string& out);

// A terminal too small to show the help rows and key hints: one line on its last row
// says what size the screen needs, until that row is drawn again. Appended after a
// Render that redrew; the cursor and attributes stay as Render left them.
void SizeNotice(const Caps& caps, Shown& shown, std::string& out);

// Gives the terminal back: attributes reset, cursor visible where the PC cursor is shown
// (kept inside the terminal), automatic margins on again. Absolute: it holds whatever
// the terminal's state; at most kMaxLeaveBytes.
constexpr int kMaxLeaveBytes = 136;  // room for the host's own give-back bytes too
int LeaveSequence(const MachineView& view, const Caps& caps, const Shown& shown, char* out);

// The glyph of a code page 437 byte in the terminal's encoding (UTF-8 or ASCII).
std::string_view Glyph(std::uint8_t ch, bool utf8);

// The page as plain text lines, trailing blanks trimmed, each ending in a line feed;
// empty for a page of blanks only.
std::string PlainText(const MachineView& view, bool utf8);

}  // namespace pc::term
