#include "terminal/render.h"

#include <algorithm>
#include <cstring>

#include "posix/utf8.h"

namespace pc::term {
namespace {

// A cell's key says how it looks: a blank (space or character 0) looks the same in
// any foreground, so its key keeps only the background.
constexpr std::uint32_t kUnknownCell = 0x10000;
constexpr std::uint32_t kDefaultBlank = 0x10001;  // cleared in the terminal's own colours

bool IsBlank(std::uint8_t ch) { return ch == 0 || ch == ' '; }

std::uint32_t CellKey(std::uint8_t ch, std::uint8_t attr) {
  if (IsBlank(ch)) return (0x7000u & (attr << 8)) | ' ';
  return static_cast<std::uint32_t>(attr) << 8 | ch;
}

// Substitutes for a terminal that cannot show the PC's glyphs: frames become +, - , =
// and |, shades and blocks :, % and #, accented letters their base letter.
constexpr char kAscii[257] =
    " oo*****#o#*****><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--%%!<>:%#|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
static_assert(sizeof kAscii == 257);

struct GlyphTable {
  char Bytes[256][4];
  std::uint8_t Length[256];
};

GlyphTable MakeUtf8Table() {
  GlyphTable t{};
  for (int i = 0; i < 256; ++i) {
    char32_t u = i == 0 ? U' ' : kCp437ToUnicode[i];
    t.Length[i] = static_cast<std::uint8_t>(posix::EncodeUtf8(u, t.Bytes[i]));
  }
  return t;
}

const GlyphTable& Utf8Table() {
  static const GlyphTable table = MakeUtf8Table();
  return table;
}

// PC colour numbers in ANSI order: the PC has blue at 1 and red at 4, ANSI the reverse.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void Number(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

// One SGR parameter, with its separator.
void Param(std::string& out, bool& first, int n) {
  if (!first) out += ';';
  first = false;
  Number(out, n);
}

void Colour(std::string& out, bool& first, ColourMode mode, int colour, bool background) {
  if (mode == ColourMode::kTrue) {
    Param(out, first, background ? 48 : 38);
    Param(out, first, 2);
    std::uint32_t rgb = VgaRgb(colour);
    for (int shift = 16; shift >= 0; shift -= 8)
      Param(out, first, static_cast<int>(rgb >> shift & 0xFF));
  } else if (mode == ColourMode::k256) {
    Param(out, first, background ? 48 : 38);
    Param(out, first, 5);
    Param(out, first, Palette256(colour));
  } else if (background) {
    Param(out, first, 40 + kAnsi[colour]);
  } else if (colour >= 8) {
    Param(out, first, 90 + kAnsi[colour - 8]);
  } else {
    Param(out, first, 30 + kAnsi[colour]);
  }
}

// How an attribute is drawn in a mode. In kMono the attribute is already a mono one.
struct Look {
  int Fg = -1, Bg = -1;  // PC colour numbers; -1 the terminal's default
  bool Bold = false, Underline = false, Reverse = false, Blink = false;
};

Look LookOf(int attr, ColourMode mode) {
  Look look;
  look.Blink = (attr & 0x80) != 0;
  if (mode == ColourMode::kMono) {
    look.Reverse = (attr & 0x70) == 0x70;
    look.Underline = (attr & 0x77) == 0x01;
    look.Bold = (attr & 0x08) != 0;
    return look;
  }
  int fg = attr & 0x0F;
  look.Bold = mode == ColourMode::kEight && fg >= 8;
  look.Fg = look.Bold ? fg & 7 : fg;
  look.Bg = attr >> 4 & 7;
  return look;
}

// Attributes from the terminal's current ones to Attr, changing only what differs.
void SetAttr(std::string& out, ColourMode mode, Shown& shown, int attr) {
  if (shown.Attr == attr) return;
  Look now = LookOf(attr, mode);
  Look was = shown.Attr >= 0 ? LookOf(shown.Attr, mode) : Look{};
  std::size_t start = out.size();
  bool first = true;
  out += "\x1b[";
  if (shown.Attr == kUnknown) Param(out, first, 0);
  if (now.Bold != was.Bold) Param(out, first, now.Bold ? 1 : 22);
  if (now.Underline != was.Underline) Param(out, first, now.Underline ? 4 : 24);
  if (now.Reverse != was.Reverse) Param(out, first, now.Reverse ? 7 : 27);
  if (now.Fg != was.Fg) Colour(out, first, mode, now.Fg, false);
  if (now.Bg != was.Bg) Colour(out, first, mode, now.Bg, true);
  if (now.Blink != was.Blink) Param(out, first, now.Blink ? 5 : 25);
  if (first) {
    out.resize(start);  // another attribute that looks the same
  } else {
    out += 'm';
  }
  shown.Attr = attr;
}

int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// "CSI n C" style moves: the count is left out when it is 1.
void Relative(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) Number(out, n);
  out += final;
}
int RelativeCost(int n) { return 3 + (n == 1 ? 0 : Digits(n)); }

void Absolute(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row > 0 || column > 0) Number(out, row + 1);
  if (column > 0) {
    out += ';';
    Number(out, column + 1);
  }
  out += 'H';
}
int AbsoluteCost(int row, int column) {
  if (row == 0 && column == 0) return 3;
  return 3 + Digits(row + 1) + (column > 0 ? 1 + Digits(column + 1) : 0);
}

// The cheapest move from where the cursor is to Row, Column. A line feed only ever
// goes to a row that is shown, so it never scrolls.
void MoveTo(std::string& out, int& r, int& c, int row, int column) {
  if (r == row && c == column) return;
  int best = AbsoluteCost(row, column);
  enum { kAbs, kRight, kLeft, kReturn, kNextLine } how = kAbs;
  auto consider = [&](int cost, decltype(how) way) {
    if (cost < best) best = cost, how = way;
  };
  if (r != kUnknown) {
    int fromCr = column == 0 ? 0 : RelativeCost(column);
    if (r == row) {
      if (c >= 0 && column > c) consider(RelativeCost(column - c), kRight);
      if (c >= 0 && column < c) consider(RelativeCost(c - column), kLeft);
      consider(1 + fromCr, kReturn);
    } else if (row == r + 1) {
      consider(2 + fromCr, kNextLine);
    }
  }
  switch (how) {
    case kAbs:
      Absolute(out, row, column);
      break;
    case kRight:
      Relative(out, column - c, 'C');
      break;
    case kLeft:
      Relative(out, c - column, 'D');
      break;
    case kReturn:
    case kNextLine:
      out += how == kReturn ? "\r" : "\r\n";
      if (column > 0) Relative(out, column, 'C');
      break;
  }
  r = row;
  c = column;
}

// Rows and columns count the terminal's cells; the page cell shown there is Top rows
// and Left columns further on.
struct Frame {
  const MachineView& View;
  const Caps& Term;
  ColourMode Mode;
  int Width, Height;  // the part of the page the terminal shows
  int Top, Left;
  bool EraseToEnd;  // the rows end at the terminal's right edge, so erase-in-line fits
};

int PageIndex(const Frame& f, int row, int column) {
  return ((row + f.Top) * kColumns + column + f.Left) * 2;
}
std::uint8_t Ch(const Frame& f, int row, int column) {
  return f.View.Screen[PageIndex(f, row, column)];
}
// The attribute as the terminal draws it: without colours, the mono attribute for it.
std::uint8_t At(const Frame& f, int row, int column) {
  std::uint8_t attr = f.View.Screen[PageIndex(f, row, column) + 1];
  return f.Mode == ColourMode::kMono ? MonoAttr(attr) : attr;
}

void PutGlyph(std::string& out, const Frame& f, Shown& shown, int row, int column) {
  std::uint8_t ch = Ch(f, row, column);
  out += Glyph(ch, f.Term.Utf8);
  shown.Cell[row][column] = CellKey(ch, At(f, row, column));
  if (column + 1 < f.Term.Columns) {
    shown.Column = column + 1;
  } else if (f.Term.KeepsLastColumn) {
    shown.Column = kPastEnd;
  } else {
    shown.Row = shown.Column = kUnknown;
  }
}

// A blank drawn in the current attributes needs only the background to be right, and
// no underline, which shows on a blank.
bool BlankFits(const Frame& f, int shownAttr, std::uint8_t attr) {
  return shownAttr >= 0 && (shownAttr & 0x70) == (attr & 0x70) &&
         !LookOf(shownAttr, f.Mode).Underline;
}
int AttrForBlank(const Frame& f, const Shown& shown, std::uint8_t attr) {
  if (BlankFits(f, shown.Attr, attr)) return shown.Attr;
  if (shown.Attr >= 0 && f.Mode != ColourMode::kMono) return (shown.Attr & 0x8F) | (attr & 0x70);
  return attr;
}

// Erasing paints the background: the current colour where the terminal erases in it;
// without colours, the terminal's own plain blank.
bool ErasePaints(const Frame& f, std::uint8_t attr) {
  return f.Mode == ColourMode::kMono ? (attr & 0x70) == 0 : f.Term.BackColourErase;
}

// The cells between the cursor and Column, written again as they are, when that is
// cheaper than moving over them; -1 when they cannot be (other attributes).
int RewriteCost(const Frame& f, const Shown& shown, int row, int column) {
  if (shown.Row != row || shown.Column < 0 || shown.Column >= column || shown.Attr < 0) return -1;
  int cost = 0;
  for (int c = shown.Column; c < column; ++c) {
    std::uint8_t ch = Ch(f, row, c), attr = At(f, row, c);
    bool same = IsBlank(ch) ? BlankFits(f, shown.Attr, attr) : attr == shown.Attr;
    if (!same) return -1;
    cost += static_cast<int>(Glyph(ch, f.Term.Utf8).size());
  }
  return cost;
}

void GoTo(std::string& out, const Frame& f, Shown& shown, int row, int column) {
  int rewrite = RewriteCost(f, shown, row, column);
  if (rewrite >= 0) {
    std::string move;
    int r = shown.Row, c = shown.Column;
    MoveTo(move, r, c, row, column);
    if (rewrite <= static_cast<int>(move.size())) {
      for (int c = shown.Column; c < column; ++c) PutGlyph(out, f, shown, row, c);
      return;
    }
  }
  MoveTo(out, shown.Row, shown.Column, row, column);
}

// Where a run of blanks from Column that erasing would draw ends, or -1 when the run is
// cheaper written: erase-in-line to the end of the row, erase-characters inside it.
int EraseRunEnd(const Frame& f, int row, int column) {
  std::uint8_t attr = At(f, row, column);
  if (!IsBlank(Ch(f, row, column)) || !ErasePaints(f, attr)) return -1;
  int end = column;
  while (end < f.Width && IsBlank(Ch(f, row, end)) && (At(f, row, end) & 0x70) == (attr & 0x70))
    ++end;
  int run = end - column;
  bool toEnd = end == f.Width;
  if ((toEnd && f.EraseToEnd && run > 2) || (f.Term.EraseChars && (run > 8 || (toEnd && run > 4))))
    return end;
  return -1;
}

// The bottom-right cell of a terminal that wraps at once is left alone: writing it
// would scroll the screen.
bool Unwritable(const Frame& f, int row, int column) {
  return !f.Term.KeepsLastColumn && row == f.Term.Rows - 1 && column == f.Term.Columns - 1;
}

void RenderRow(std::string& out, const Frame& f, Shown& shown, int row) {
  int column = 0;
  while (column < f.Width) {
    std::uint8_t ch = Ch(f, row, column), attr = At(f, row, column);
    if (shown.Cell[row][column] == CellKey(ch, attr)) {
      ++column;
      continue;
    }
    if (Unwritable(f, row, column)) break;
    int end = EraseRunEnd(f, row, column);
    if (end >= 0) {
      GoTo(out, f, shown, row, column);
      SetAttr(out, f.Mode, shown, AttrForBlank(f, shown, attr));
      if (end == f.Width && f.EraseToEnd) {
        out += "\x1b[K";
      } else {
        Relative(out, end - column, 'X');
      }
      for (int c = column; c < end; ++c) shown.Cell[row][c] = CellKey(' ', attr);
      column = end;
      continue;
    }
    GoTo(out, f, shown, row, column);
    SetAttr(out, f.Mode, shown, IsBlank(ch) ? AttrForBlank(f, shown, attr) : attr);
    PutGlyph(out, f, shown, row, column);
    ++column;
  }
}

// The background most blank cells have, for clearing the screen to it.
int CommonBlankAttr(const Frame& f) {
  int count[8] = {};
  int attrOf[8] = {};
  for (int r = 0; r < f.Height; ++r)
    for (int c = 0; c < f.Width; ++c)
      if (IsBlank(Ch(f, r, c))) {
        int bg = At(f, r, c) >> 4 & 7;
        if (count[bg]++ == 0) attrOf[bg] = At(f, r, c) & 0x7F;
      }
  int best = static_cast<int>(std::max_element(count, count + 8) - count);
  return count[best] > 0 ? attrOf[best] : -1;
}

// What clearing leaves: the page's most common blank where erasing paints the
// background and the page covers the whole terminal, else the default colours
// (kReset); without colours the default is the plain blank.
int ClearAttr(const Frame& f) {
  bool fits = f.Term.Columns <= kColumns && f.Term.Rows <= kRows;
  if (f.Mode == ColourMode::kMono || !f.Term.BackColourErase || !fits) return kReset;
  int attr = CommonBlankAttr(f);
  return attr >= 0 ? attr : kReset;
}
std::uint32_t ClearKey(const Frame& f, int clearAttr) {
  if (clearAttr >= 0) return CellKey(' ', static_cast<std::uint8_t>(clearAttr));
  return f.Mode == ColourMode::kMono ? CellKey(' ', 0x07) : kDefaultBlank;
}

void ForgetRows(Shown& shown) {
  for (bool& seen : shown.SeenRow) seen = false;
}

void Clear(std::string& out, const Frame& f, Shown& shown, int clearAttr) {
  ForgetRows(shown);
  if (clearAttr >= 0) {
    SetAttr(out, f.Mode, shown, clearAttr);
  } else if (shown.Attr != kReset) {
    out += "\x1b[0m";
    shown.Attr = kReset;
  }
  out += "\x1b[2J";
  std::uint32_t key = ClearKey(f, clearAttr);
  for (auto& row : shown.Cell)
    for (auto& cell : row) cell = key;
}

// Roughly the bytes of the two ways to bring the terminal to the page, from one look
// at the cells: sending the cells that changed, or clearing and sending every cell
// that differs from the cleared blank. Glyphs count their bytes, a run of drawn
// cells a move, an attribute change a typical SGR, an erased run one erase.
struct Estimate {
  int Changes = 0, Cleared = 0;
};

int SgrBytes(ColourMode mode) {
  return mode == ColourMode::kTrue ? 19 : mode == ColourMode::k256 ? 11 : 6;
}

struct WayCost {
  int Bytes = 0, Attr = 0, Next = -1;
  void Cell(const Frame& f, int row, int column, int& skipTo) {
    std::uint8_t ch = Ch(f, row, column), attr = At(f, row, column);
    if (column != Next) Bytes += 5;
    bool fits = IsBlank(ch) ? BlankFits(f, Attr, attr) : Attr == attr;
    if (!fits) Bytes += SgrBytes(f.Mode), Attr = attr;
    int end = EraseRunEnd(f, row, column);
    if (end >= 0) {
      Bytes += 4;
      skipTo = end;
      Next = -1;
      return;
    }
    Bytes += static_cast<int>(Glyph(ch, f.Term.Utf8).size());
    Next = column + 1;
  }
};

Estimate EstimateWays(const Frame& f, const Shown& shown, int clearAttr) {
  std::uint32_t clearKey = ClearKey(f, clearAttr);
  WayCost changes, cleared;
  changes.Attr = shown.Attr;
  cleared.Attr = clearAttr;
  cleared.Bytes = 4 + SgrBytes(f.Mode);
  for (int r = 0; r < f.Height; ++r) {
    changes.Next = cleared.Next = -1;
    int changesSkip = 0, clearedSkip = 0;
    for (int c = 0; c < f.Width; ++c) {
      if (Unwritable(f, r, c)) break;
      std::uint32_t key = CellKey(Ch(f, r, c), At(f, r, c));
      if (c >= changesSkip && shown.Cell[r][c] != key) changes.Cell(f, r, c, changesSkip);
      if (c >= clearedSkip && clearKey != key) cleared.Cell(f, r, c, clearedSkip);
    }
  }
  return {changes.Bytes, cleared.Bytes};
}

// Terminal row R shows what it showed at the last drawing.
bool RowAsSeen(const Frame& f, const Shown& shown, int r) {
  int at = (r + f.Top) * kColumns * 2;
  return shown.SeenRow[r] && shown.SeenTop == f.Top && shown.SeenLeft == f.Left &&
         std::memcmp(f.View.Screen + at, shown.Seen + at, kColumns * 2) == 0;
}

// The cells of terminal row R that clearing cannot draw: each costs a byte at least.
std::uint8_t NonBlankCells(const Frame& f, int r) {
  int n = 0;
  for (int c = 0; c < f.Width && !Unwritable(f, r, c); ++c) n += !IsBlank(Ch(f, r, c));
  return static_cast<std::uint8_t>(n);
}

// Draws the rows that Same does not mark (every row without it), then the cursor.
void Draw(std::string& out, const Frame& f, Shown& shown, const bool* same = nullptr) {
  const MachineView& v = f.View;
  int cursorRow = v.CursorRow - f.Top, cursorColumn = v.CursorColumn - f.Left;
  bool visible = !(v.CursorShape & kCursorHidden) && cursorColumn >= 0 && cursorColumn < f.Width &&
                 cursorRow >= 0 && cursorRow < f.Height;
  if (!visible && shown.CursorVisible != 0) {
    out += "\x1b[?25l";
    shown.CursorVisible = 0;
  }
  for (int r = 0; r < f.Height; ++r) {
    if (same != nullptr && same[r]) continue;
    RenderRow(out, f, shown, r);
    if (same == nullptr) shown.NonBlank[r] = NonBlankCells(f, r);
  }
  std::memcpy(shown.Seen, v.Screen, kScreenBytes);
  for (int r = 0; r < kRows; ++r) shown.SeenRow[r] = r < f.Height;
  shown.SeenTop = f.Top;
  shown.SeenLeft = f.Left;
  if (visible) {
    MoveTo(out, shown.Row, shown.Column, cursorRow, cursorColumn);
    if (shown.CursorVisible != 1) {
      out += "\x1b[?25h";
      shown.CursorVisible = 1;
    }
  }
}

}  // namespace

Caps SafeDefaultCaps() { return Caps{}; }

void Forget(Shown& shown) {
  for (auto& row : shown.Cell)
    for (auto& cell : row) cell = kUnknownCell;
  shown.Attr = kUnknown;
  shown.Row = shown.Column = kUnknown;
  shown.CursorVisible = kUnknown;
  ForgetRows(shown);
}

namespace {

// The view moves only as far as it must to hold the PC cursor (hidden or not): a
// terminal one row short keeps the top, where everything but the frame's edge is.
int Follow(int start, int size, int cursor, int pageSize) {
  start = std::clamp(start, 0, pageSize - size);
  if (cursor < start) return cursor;
  if (cursor >= start + size) return cursor - size + 1;
  return start;
}

Frame FrameOf(const MachineView& view, const Caps& caps, ColourMode mode, Shown& shown) {
  int width = std::min(caps.Columns, kColumns), height = std::min(caps.Rows, kRows);
  if (width > 0 && height > 0) {
    shown.Top = Follow(shown.Top, height, view.CursorRow, kRows);
    shown.Left = Follow(shown.Left, width, view.CursorColumn, kColumns);
  }
  return Frame{view, caps, mode, width, height, shown.Top, shown.Left, caps.Columns <= kColumns};
}
bool Empty(const Frame& f) { return f.Width <= 0 || f.Height <= 0; }

}  // namespace

void RenderChanges(const MachineView& view, const Caps& caps, ColourMode mode, Shown& shown,
                   std::string& out) {
  Frame f = FrameOf(view, caps, mode, shown);
  if (!Empty(f)) Draw(out, f, shown);
}

void RenderCleared(const MachineView& view, const Caps& caps, ColourMode mode, Shown& shown,
                   std::string& out) {
  Frame f = FrameOf(view, caps, mode, shown);
  if (Empty(f)) return;
  Clear(out, f, shown, ClearAttr(f));
  Draw(out, f, shown);
}

void Render(const MachineView& view, const Caps& caps, ColourMode mode, bool redraw, Shown& shown,
            std::string& out) {
  if (redraw) {
    Forget(shown);
    if (caps.MarginsOff && caps.Columns > 0 && caps.Rows > 0) out += "\x1b[?7l";
    RenderCleared(view, caps, mode, shown, out);
    return;
  }
  // A screen that changed much can be cheaper cleared and drawn again; an estimate
  // from one look at the cells picks the way, so the frame is rendered once. Rows as
  // they were are passed over, and the cleared way is only estimated when the changes
  // cost more than its least: one byte for every cell that is not blank.
  Frame f = FrameOf(view, caps, mode, shown);
  if (Empty(f)) return;
  bool same[kRows];
  int least = 4 + SgrBytes(mode);
  WayCost changes;
  changes.Attr = shown.Attr;
  for (int r = 0; r < f.Height; ++r) {
    same[r] = RowAsSeen(f, shown, r);
    if (!same[r]) {
      shown.NonBlank[r] = NonBlankCells(f, r);
      changes.Next = -1;
      int skip = 0;
      for (int c = 0; c < f.Width && !Unwritable(f, r, c); ++c)
        if (c >= skip && shown.Cell[r][c] != CellKey(Ch(f, r, c), At(f, r, c)))
          changes.Cell(f, r, c, skip);
    }
    least += shown.NonBlank[r];
  }
  if (changes.Bytes > least && EstimateWays(f, shown, ClearAttr(f)).Cleared < changes.Bytes) {
    RenderCleared(view, caps, mode, shown, out);
  } else {
    Draw(out, f, shown, same);
  }
}

void SizeNotice(const Caps& caps, Shown& shown, std::string& out) {
  // 80 x 24 too: a row of the screen (the form's help rows at the foot) is out of view.
  if ((caps.Columns >= kColumns && caps.Rows >= kRows) || caps.Columns <= 0 || caps.Rows <= 0)
    return;
  std::string text = "This screen needs 80 x 25; the terminal has " + std::to_string(caps.Columns) +
                     " x " + std::to_string(caps.Rows) + ".";
  text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(caps.Columns - 1)));
  // Saved and restored around it: the cursor's place and the attributes.
  out +=
      "\x1b"
      "7";
  Absolute(out, caps.Rows - 1, 0);
  out += "\x1b[0;7m";
  out += text;
  out +=
      "\x1b"
      "8";
  if (caps.Rows - 1 < kRows) {
    for (std::size_t c = 0; c < text.size(); ++c) shown.Cell[caps.Rows - 1][c] = kUnknownCell;
    shown.SeenRow[caps.Rows - 1] = false;
  }
}

int LeaveSequence(const MachineView& view, const Caps& caps, const Shown& shown, char* out) {
  std::string s = "\x1b[0m";
  int row = std::clamp<int>(view.CursorRow - shown.Top, 0, std::max(caps.Rows, 1) - 1);
  int column = std::clamp<int>(view.CursorColumn - shown.Left, 0, std::max(caps.Columns, 1) - 1);
  Absolute(s, row, column);
  s += "\x1b[?25h";
  if (caps.MarginsOff) s += "\x1b[?7h";
  std::memcpy(out, s.data(), s.size());
  return static_cast<int>(s.size());
}

std::string_view Glyph(std::uint8_t ch, bool utf8) {
  if (!utf8) return std::string_view(&kAscii[ch], 1);
  const GlyphTable& t = Utf8Table();
  return std::string_view(t.Bytes[ch], t.Length[ch]);
}

std::string PlainText(const MachineView& view, bool utf8) {
  std::string text;
  for (int r = 0; r < kRows; ++r) {
    std::size_t start = text.size();
    for (int c = 0; c < kColumns; ++c) text += Glyph(view.Screen[(r * kColumns + c) * 2], utf8);
    std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos || end < start ? start : end + 1);
    text += '\n';
  }
  // A page with nothing on it (a start that ended before it drew) is no text at all,
  // not 25 empty lines in a log or a cron mail.
  if (text.find_first_not_of('\n') == std::string::npos) text.clear();
  return text;
}

}  // namespace pc::term
