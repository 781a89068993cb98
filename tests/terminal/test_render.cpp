// The terminal renderer: its bytes are fed to a small model of a terminal that knows
// the sequences the renderer may use, then what the model shows is compared with the
// page cell by cell; and the exact colours, glyphs, erases and cursor sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "terminal/colours.h"
#include "terminal/render.h"

namespace pc::term {
namespace {

// PC colour number -> ANSI colour: the PC has blue at 1, red at 4, brown at 6.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// 0xRRGGBB by PC colour number. Bit 0 adds blue 0xAA, bit 1 green, bit 2 red, and bit 3 adds 0x55
// to each channel, so 9 is 0x5555FF. Brown (6) breaks the pattern: its green is 0x55, where the
// bits alone would give 0xAAAA00.
constexpr int kVgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                             0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// Negative, so it can't equal an SGR colour code or a tagged value. A cell in the terminal's own
// colour therefore differs from one explicitly painted black.
constexpr int kDefault = -1;
// The tag sits just above the 24 value bits. Without it, RGB values such as 0x000022 would compare
// equal to SGR code 34.
constexpr int kRgb = 1 << 24;      // colours given as 24-bit values are kept as kRgb | value
// A tag bit of its own keeps palette entry 34 apart from SGR code 34, so an expectation fails if
// the renderer uses the wrong colour form.
constexpr int kIndexed = 1 << 25;  // 256-colour palette entries as kIndexed | entry

// A terminal as far as the renderer may rely on it. Wraps, scrolls and unknown
// sequences are recorded as faults.
struct Model {
  Model(int cols, int rows, bool deferredWrap, bool bce)
      : Cols(cols), Rows(rows), DeferredWrap(deferredWrap), Bce(bce), Grid(cols * rows) {}

  struct Cell {
    std::string Glyph = " ";
    int Fg = kDefault, Bg = kDefault;
    bool Bold = false, Blink = false, Underline = false, Reverse = false;
  };
  int Cols, Rows;
  // Two behaviours that differ between terminals. DeferredWrap holds the cursor in the last column
  // until the next glyph; without it the cursor wraps as soon as that column is written. Bce makes
  // erased cells take the current background.
  bool DeferredWrap, Bce;
  std::vector<Cell> Grid;
  int Row = 0, Col = 0;
  // Pending means the last column has just been written and the next glyph would wrap. It can only
  // become true with both AutoMargins and DeferredWrap on.
  bool Pending = false, AutoMargins = true, CursorVisible = true;
  int Fg = kDefault, Bg = kDefault;
  bool Bold = false, Blink = false, Underline = false, Reverse = false;
  int Bells = 0;
  // Text is only ever appended, so a fault in one frame is still there when later frames are
  // checked.
  std::string Faults;
  // The member order must match the braced list that Feed assigns for ESC 7. The pending wrap is
  // saved too, because a restore to the last column has to bring it back.
  struct {
    int Row = 0, Col = 0;
    bool Pending = false;
    int Fg = kDefault, Bg = kDefault;
    bool Bold = false, Blink = false, Underline = false, Reverse = false;
  } Saved;

  Cell& At(int r, int c) { return Grid[r * Cols + c]; }
  // The blank starts from default attributes, so with Bce off an erase leaves the default
  // background whatever colour is set. A renderer that counts on coloured erases there shows up as
  // a wrong cell background.
  void Erase(int r, int c) {
    Cell blank;
    if (Bce) blank.Bg = Bg;  // the background colour only: not reverse, not underline
    At(r, c) = blank;
  }
  // Moves down only; the column stays, as for a bare line feed. On the bottom row the grid isn't
  // shifted: the fault text alone makes the test fail.
  void LineFeed() {
    if (Row == Rows - 1) {
      Faults += "scrolled;";
    } else {
      ++Row;
    }
  }
  void Put(const std::string& glyph) {
    // The delayed wrap happens here, before the glyph is stored. On 80 columns a glyph in column
    // 79 leaves Col at 79 with Pending set, and the next glyph records "wrapped;" and lands in
    // column 0 of the row below. With margins off it overwrites column 79 instead.
    if (Pending && AutoMargins) {
      Faults += "wrapped;";
      Col = 0;
      LineFeed();
    }
    Pending = false;
    At(Row, Col) = Cell{glyph, Fg, Bg, Bold, Blink, Underline, Reverse};
    if (Col < Cols - 1) {
      ++Col;
    } else if (AutoMargins && DeferredWrap) {
      Pending = true;
    } else if (AutoMargins) {  // wraps at once: harmless but at the bottom
      Col = 0;
      LineFeed();
    }
  }
  // Foreground and background keep the SGR code itself (34, 94, 44) or a tagged value, the same
  // forms ExpectedFg and ExpectedBg return. The list is taken by value because an empty one gets a
  // 0 added: "ESC[m" means reset.
  void Sgr(std::vector<int> p) {
    if (p.empty()) p.push_back(0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 0) {
        Fg = Bg = kDefault, Bold = Blink = Underline = Reverse = false;
      } else if (v == 1) {
        Bold = true;
      } else if (v == 22) {
        Bold = false;
      } else if (v == 5) {
        Blink = true;
      } else if (v == 25) {
        Blink = false;
      } else if (v == 4 || v == 24) {
        Underline = v == 4;
      } else if (v == 7 || v == 27) {
        Reverse = v == 7;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        Fg = v;
      } else if (v >= 40 && v <= 47) {
        // Only 40 to 47 are accepted. The bright backgrounds 100 to 107 fall through to a fault,
        // since bit 7 of a page attribute is blink and no background is brighter than colour 7.
        Bg = v;
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        // Shifts bind tighter than |, so 38;2;170;85;0 becomes kRgb | 0xAA5500.
        int rgb = kRgb | p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
        (v == 38 ? Fg : Bg) = rgb;
        // Skips the four arguments; the loop's own ++i then passes the 38 or 48. Otherwise the
        // components would be read as attributes, a blue of 5 as blink.
        i += 4;
      } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? Fg : Bg) = kIndexed | p[i + 2];
        i += 2;
      } else {
        // An extended colour with too few arguments ends here too, because the branches above
        // check the length before reading ahead.
        Faults += "sgr " + std::to_string(v) + ";";
      }
    }
  }
  // Executes one parsed sequence. Cursor moves and erases share the ending that clears Pending;
  // private modes and SGR return early and leave a pending wrap in force.
  void Control(bool priv, const std::vector<int>& p, char final) {
    // A missing or zero count means 1, so "ESC[C" and "ESC[0C" both move one column.
    int n = p.empty() || p[0] == 0 ? 1 : p[0];
    if (priv) {
      if (p.size() == 1 && p[0] == 25) CursorVisible = final == 'h';
      if (p.size() == 1 && p[0] == 7) AutoMargins = final == 'h';
      if (p.size() != 1 || (p[0] != 25 && p[0] != 7)) Faults += "private;";
      return;
    }
    switch (final) {
      // Parameters are 1-based and may be missing or 0, which both mean 1. "ESC[23;17H" gives Row
      // 22, Col 16. Places beyond the grid are clamped to its edge, not faulted, so a wrong one is
      // noticed only by the comparison with the page.
      case 'H':
        Row = std::min((p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1, Rows - 1);
        Col = std::min((p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1, Cols - 1);
        break;
      case 'C':
        Col = std::min(Col + n, Cols - 1);
        break;
      case 'D':
        Col = std::max(Col - n, 0);
        break;
      // The parameter isn't looked at: this erases from the cursor to the end of the row and
      // leaves the cursor where it is.
      case 'K':
        for (int c = Col; c < Cols; ++c) Erase(Row, c);
        break;
      // Erases in place, at most to the right edge. The cursor doesn't move, so the renderer has
      // to step over the run itself before it writes what follows.
      case 'X':
        for (int c = Col; c < std::min(Col + n, Cols); ++c) Erase(Row, c);
        break;
      case 'J':
        // Only the whole-screen form is expected. The cursor stays put, so a frame that clears
        // must still place it.
        if (p.size() != 1 || p[0] != 2) Faults += "J;";
        for (int r = 0; r < Rows; ++r)
          for (int c = 0; c < Cols; ++c) Erase(r, c);
        break;
      // Returns past the reset of Pending below: a colour change after the last column doesn't
      // cancel the wrap, and the next glyph would still go to the following row.
      case 'm':
        Sgr(p);
        return;
      default:
        Faults += std::string("final ") + final + ";";
    }
    Pending = false;
  }
  // Cursor, attributes and grid carry over from call to call, but a half-received sequence does
  // not, so each call needs whole sequences. ESC 7 and ESC 8 are tested before the general escape
  // branch, which accepts nothing but "ESC[".
  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      unsigned char b = bytes[i];
      if (b == 0x1b && i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
        // Save and restore of the cursor's place and the attributes (DECSC, DECRC).
        if (bytes[i + 1] == '7') {
          Saved = {Row, Col, Pending, Fg, Bg, Bold, Blink, Underline, Reverse};
        } else {
          std::tie(Row, Col, Pending, Fg, Bg, Bold, Blink, Underline, Reverse) =
              std::tuple{Saved.Row,  Saved.Col,   Saved.Pending,   Saved.Fg,     Saved.Bg,
                         Saved.Bold, Saved.Blink, Saved.Underline, Saved.Reverse};
        }
        i += 2;
      } else if (b == 0x1b) {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
          Faults += "escape;";
          return;
        }
        i += 2;
        bool priv = i < bytes.size() && bytes[i] == '?';
        if (priv) ++i;
        std::vector<int> params;
        std::string num;
        while (i < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
          if (bytes[i] == ';') {
            params.push_back(num.empty() ? 0 : std::stoi(num));
            num.clear();
          } else {
            num += bytes[i];
          }
          ++i;
        }
        // The last parameter has no semicolon after it, so it is added here. "H" gives an empty
        // list, ";5H" gives 0 and 5, and "5;H" gives 5 and 0, with 0 standing for an omitted
        // value.
        if (!num.empty() || !params.empty()) params.push_back(num.empty() ? 0 : std::stoi(num));
        Control(priv, params, bytes[i++]);
      } else if (b == '\r') {
        Col = 0, Pending = false, ++i;
      } else if (b == '\n') {
        LineFeed(), ++i;
      } else if (b == '\a') {
        ++Bells, ++i;
      } else if (b < 0x20 || b == 0x7f) {
        Faults += "control;";
        ++i;
      } else {
        // The lead byte of a UTF-8 sequence gives its length: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, otherwise four. The box character U+2554 starts with 0xE2, so three
        // bytes go into a single cell.
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        Put(bytes.substr(i, len));
        i += len;
      }
    }
  }
};

// A text page in PC layout: for each cell a character byte, then its attribute byte, row by row.
// The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink in
// bit 7.
struct Page {
  std::uint8_t Bytes[kScreenBytes];
  std::uint8_t CursorColumn = 0, CursorRow = 0;
  std::uint16_t Shape = kDefaultCursorShape;
  Page() { Fill(' ', 0x07); }
  void Fill(std::uint8_t ch, std::uint8_t attr) {
    for (int i = 0; i < kScreenBytes; i += 2) Bytes[i] = ch, Bytes[i + 1] = attr;
  }
  // Two bytes a cell: column 79 of row 24 is at (24 * 80 + 79) * 2 = 3998, with its attribute at
  // 3999. There is no range check, so callers must stay on the page.
  void Set(int column, int row, std::uint8_t ch, std::uint8_t attr) {
    Bytes[(row * kColumns + column) * 2] = ch;
    Bytes[(row * kColumns + column) * 2 + 1] = attr;
  }
  // Doesn't clip: text running past column 79 would continue at the start of the next row, so it
  // has to fit its row.
  void Text(int column, int row, const char* s, std::uint8_t attr) {
    for (; *s; ++s, ++column) Set(column, row, static_cast<std::uint8_t>(*s), attr);
  }
  MachineView View() const { return MachineView{Bytes, CursorColumn, CursorRow, Shape}; }
};

// Nearest palette entries of the 16 VGA colours, worked out from the palette's
// definition: cube levels 0, 95, 135, 175, 215, 255 (entry 16 + 36 r + 6 g + b) and
// greys 8 + 10 n (entry 232 + n). 0xAA is nearest 175, 0x55 nearest 95; light grey
// and dark grey are nearer the greys 168 and 88 than any cube entry.
constexpr int kNearest256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                 240, 63, 83, 87, 203, 207, 227, 231};

// Gives the colour in the form Model stores. Yellow (14) is 90 + kAnsiOf[6] = 93 with sixteen
// colours, but only 33 with eight, where the brightness is carried by bold and checked separately.
int ExpectedFg(ColourMode mode, int colour) {
  switch (mode) {
    case ColourMode::kMono:
      return kDefault;
    case ColourMode::kTrue:
      return kRgb | kVgaRgb[colour];
    case ColourMode::k256:
      return kIndexed | kNearest256[colour];
    case ColourMode::kSixteen:
      return colour < 8 ? 30 + kAnsiOf[colour] : 90 + kAnsiOf[colour - 8];
    case ColourMode::kEight:
      return 30 + kAnsiOf[colour & 7];
  }
  return kDefault;
}
// Takes colours 0 to 7 only, as kAnsiOf has eight entries; the caller masks out the blink bit
// first. Brown (6) is 40 + 3 = 43.
int ExpectedBg(ColourMode mode, int colour) {
  if (mode == ColourMode::kMono) return kDefault;
  if (mode == ColourMode::kTrue || mode == ColourMode::k256) return ExpectedFg(mode, colour);
  return 40 + kAnsiOf[colour];
}

// What the model shows against the page: glyphs, colours, blink, bold for bright
// colours on 8-colour terminals, the mono looks without colours; the cursor; nothing
// beyond the page.
void ExpectShows(Model& m, const Caps& caps, ColourMode mode, const Page& page, const Shown& shown,
                 const std::string& where) {
  // An ASSERT only leaves this function, so callers that go on to another frame must look at
  // HasFatalFailure themselves.
  ASSERT_EQ(m.Faults, "") << where;
  int width = std::min(caps.Columns, kColumns), height = std::min(caps.Rows, kRows);
  bool mono = mode == ColourMode::kMono;
  for (int r = 0; r < m.Rows; ++r)
    for (int c = 0; c < m.Cols; ++c) {
      Model::Cell& cell = m.At(r, c);
      std::string at = where + " cell " + std::to_string(c) + "," + std::to_string(r);
      // Cells outside the page must stay untouched. An erase to the end of the row in a coloured
      // background would show here on a terminal wider than 80 columns.
      if (r >= height || c >= width) {
        ASSERT_EQ(cell.Glyph, " ") << at;
        ASSERT_EQ(cell.Bg, kDefault) << at;
        ASSERT_FALSE(cell.Reverse) << at;
        continue;
      }
      // A terminal that wraps at once cannot have its last cell written.
      if (!caps.KeepsLastColumn && r == caps.Rows - 1 && c == caps.Columns - 1) continue;
      // Turns a terminal cell into a page offset through the view's corner. With Top 4 and Left 6
      // the top left cell shows page byte (4 * 80 + 6) * 2 = 652.
      int index = ((r + shown.Top) * kColumns + c + shown.Left) * 2;
      std::uint8_t ch = page.Bytes[index], attr = page.Bytes[index + 1];
      // Mapped before any check, so the tests below read the mono look. Yellow 0x0E becomes 0x70,
      // which calls for reverse, while both colours are expected to be the default.
      if (mono) attr = MonoAttr(attr);
      bool blank = ch == 0 || ch == ' ';
      ASSERT_EQ(cell.Glyph, std::string(Glyph(blank ? ' ' : ch, caps.Utf8))) << at;
      ASSERT_EQ(cell.Bg, ExpectedBg(mode, attr >> 4 & 7)) << at;
      ASSERT_EQ(cell.Reverse, mono && (attr & 0x70) == 0x70) << at;
      // Foreground, bold and blink can't be seen on a blank, so the renderer may leave any of them
      // set there to save bytes. Background, reverse and underline do show and are still checked.
      if (blank) {
        ASSERT_FALSE(cell.Underline) << at << ": an underline shows on a blank";
        continue;
      }
      ASSERT_EQ(cell.Fg, ExpectedFg(mode, attr & 15)) << at;
      ASSERT_EQ(cell.Blink, (attr & 0x80) != 0) << at;
      bool bold = (attr & 8) && (mono || mode == ColourMode::kEight);
      ASSERT_EQ(cell.Bold, bold) << at;
      // The mask drops blink and brightness, so underline is due for blue (0x01) and light blue
      // (0x09) on black, and only in mono.
      ASSERT_EQ(cell.Underline, mono && (attr & 0x77) == 0x01) << at;
    }
  // The page's cursor relative to the view. Negative or too large means it lies outside the part
  // shown, and the terminal's cursor must then be hidden.
  int row = page.CursorRow - shown.Top, column = page.CursorColumn - shown.Left;
  bool visible =
      !(page.Shape & kCursorHidden) && column >= 0 && column < width && row >= 0 && row < height;
  ASSERT_EQ(m.CursorVisible, visible) << where;
  // A hidden cursor may stand anywhere, which saves the renderer from moving it back after each
  // frame.
  if (visible) {
    ASSERT_EQ(m.Row, row) << where;
    ASSERT_EQ(m.Col, column) << where;
  }
}

// The colour count here doesn't choose the colours of a frame: Render is given the mode
// separately, so the same Caps serve the 16-colour, 256-colour and mono variants.
Caps XtermLike(int cols = 80, int rows = 25) {
  Caps c;
  c.Columns = cols, c.Rows = rows, c.Colours = 256;
  c.BackColourErase = c.EraseChars = c.KeepsLastColumn = c.MarginsOff = true;
  return c;
}
// Without coloured erases and counted erases, blanks have to be written as spaces; the last column
// can still be written.
Caps TmuxLike() {
  Caps c = XtermLike();
  c.BackColourErase = c.EraseChars = c.MarginsOff = false;
  return c;
}

// One random change of the page: a shade fill, a blank run, text runs in random
// colours; the cursor moved, hidden or shown.
template <typename Pick>
void RandomChange(Page& page, Pick& pick) {
  // pick(n) gives 0 to n - 1. Cases 2 to 5 all reach default, so about four changes in six are
  // text runs, one is a fill and one a blank run.
  switch (pick(6)) {
    case 0:
      page.Fill(pick(3) ? 0xB0 : ' ', static_cast<std::uint8_t>(pick(256)));
      break;
    case 1: {  // a blank run, often to the end of the row
      int row = pick(kRows), col = pick(kColumns);
      // Two times in three the run reaches the end of the row, where an erase to the end is
      // possible. Otherwise its length is 1 to 80 - col, so neither kind passes the row.
      int len = pick(3) ? kColumns - col : 1 + pick(kColumns - col);
      std::uint8_t attr = static_cast<std::uint8_t>(pick(256));
      // About one blank in ten is character 0, which must look the same as a space.
      for (int c = col; c < col + len; ++c) page.Set(c, row, pick(10) ? ' ' : 0, attr);
      break;
    }
    default:
      for (int k = 0, n = 1 + pick(40); k < n; ++k) {
        int row = pick(kRows), col = pick(kColumns), len = 1 + pick(30);
        std::uint8_t attr = static_cast<std::uint8_t>(pick(256));
        for (int c = col; c < std::min(kColumns, col + len); ++c)
          page.Set(c, row, static_cast<std::uint8_t>(pick(256)), attr);
      }
  }
  // The bottom right cell is where a wrap would scroll the terminal, so it is written often
  // instead of being left to chance.
  if (pick(4) == 0) page.Set(kColumns - 1, kRows - 1, 0xBC, 0x1F);
  page.CursorColumn = static_cast<std::uint8_t>(pick(kColumns));
  page.CursorRow = static_cast<std::uint8_t>(pick(kRows));
  page.Shape = pick(4) == 0 ? kDefaultCursorShape | kCursorHidden : kDefaultCursorShape;
}

struct Variant {
  const char* Name;
  Caps Term;
  // How the model wraps. The renderer never receives this; it only has Term to go by, so the two
  // must be set to agree.
  bool DeferredWrap;
  ColourMode Mode;
};

std::vector<Variant> AllVariants() {
  Caps trueColourAscii = XtermLike();
  trueColourAscii.Utf8 = false;
  Caps safe = SafeDefaultCaps();
  Caps safeSmall = SafeDefaultCaps();
  safeSmall.Columns = 70, safeSmall.Rows = 22;
  return {{"xterm-like", XtermLike(), true, ColourMode::kSixteen},
          {"xterm-like, 256 colours", XtermLike(), true, ColourMode::k256},
          {"xterm-like, mono", XtermLike(), true, ColourMode::kMono},
          {"tmux-like", TmuxLike(), true, ColourMode::kSixteen},
          {"tmux-like, mono", TmuxLike(), true, ColourMode::kMono},
          {"60x20", XtermLike(60, 20), true, ColourMode::kSixteen},
          {"100x30", XtermLike(100, 30), true, ColourMode::kSixteen},
          {"100x30, mono", XtermLike(100, 30), true, ColourMode::kMono},
          {"80x24", XtermLike(80, 24), true, ColourMode::kSixteen},
          {"true colour, ASCII", trueColourAscii, true, ColourMode::kTrue},
          {"8 colours", TmuxLike(), true, ColourMode::kEight},
          {"safe default", safe, false, ColourMode::kEight},
          {"safe default 70x22", safeSmall, false, ColourMode::kEight},
          {"safe default, mono", safe, false, ColourMode::kMono}};
}

// Random screens: shade fills, text runs in random colours, blank runs, single cells,
// the cursor moved, hidden and shown. Every frame must come out right.
TEST(TerminalRender, ModelTerminalShowsEveryFrame) {
  for (const Variant& v : AllVariants()) {
    // Seeded anew for each variant. The picks don't depend on the variant, so every one gets the
    // same pages and a failing frame can be reproduced by name and number.
    std::mt19937 rng(1234);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Page page;
    // The model gets its erase behaviour from the same Caps the renderer reads, so the renderer is
    // held to what it was told about the terminal.
    Model m(v.Term.Columns, v.Term.Rows, v.DeferredWrap, v.Term.BackColourErase);
    Shown shown;
    Forget(shown);
    for (int frame = 0; frame < 60; ++frame) {
      RandomChange(page, pick);
      std::string out;
      // The first frame must be a redraw, as nothing is known of the terminal yet. Later ones are
      // redrawn about one time in ten, mixing both kinds over the same shown and model, so a
      // mistake in either carries into the following frames.
      bool redraw = frame == 0 || pick(10) == 0;
      Render(page.View(), v.Term, v.Mode, redraw, shown, out);
      m.Feed(out);
      ExpectShows(m, v.Term, v.Mode, page, shown,
                  std::string(v.Name) + " frame " + std::to_string(frame));
      if (HasFatalFailure()) return;
    }
  }
}

// Collects the complete colour and attribute sequences in order. Digits and semicolons are skipped
// after "ESC[", and only an 'm' right behind them counts: "ESC[6;11H" ends in H and "ESC[?25l"
// stops at the question mark, so both are passed over.
std::vector<std::string> SgrsOf(const std::string& out) {
  std::vector<std::string> found;
  for (std::size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
    std::size_t end = out.find_first_not_of("0123456789;", i + 2);
    if (end != std::string::npos && out[end] == 'm') found.push_back(out.substr(i, end + 1 - i));
  }
  return found;
}

// A blank page in light grey on black is on the terminal; then one cell changes.
std::string OneCellChange(ColourMode mode, std::uint8_t before, std::uint8_t attr) {
  Caps caps = TmuxLike();
  Page page;
  // Hidden, so the second frame has no cursor to place or show and its bytes come from the changed
  // cell alone.
  page.Shape |= kCursorHidden;
  page.Set(10, 5, 'A', before);
  Shown shown;
  Forget(shown);
  std::string out;
  Render(page.View(), caps, mode, true, shown, out);
  page.Set(10, 5, 'A', attr);
  out.clear();
  Render(page.View(), caps, mode, false, shown, out);
  return out;
}

// The expected strings rely on the first frame's attributes still being in force when the second
// begins. From 0x87 to 0x07 only 25 is needed, with no reset and no colour. The parameter order is
// fixed as well: foreground before background, as in 93;44.
TEST(TerminalRender, AttributeChangesSendOnlyWhatDiffers) {
  constexpr ColourMode sixteen = ColourMode::kSixteen, eight = ColourMode::kEight,
                       rgb = ColourMode::kTrue, c256 = ColourMode::k256, mono = ColourMode::kMono;
  struct Case {
    const char* Name;
    ColourMode Mode;
    std::uint8_t Before, Attr;
    const char* Sgr;  // "" when the cell looks the same and no SGR is sent
  } cases[] = {
      {"blue", sixteen, 0x07, 0x01, "\x1b[34m"},
      {"green", sixteen, 0x07, 0x02, "\x1b[32m"},
      {"cyan", sixteen, 0x07, 0x03, "\x1b[36m"},
      {"red", sixteen, 0x07, 0x04, "\x1b[31m"},
      {"magenta", sixteen, 0x07, 0x05, "\x1b[35m"},
      {"brown", sixteen, 0x07, 0x06, "\x1b[33m"},
      {"black", sixteen, 0x07, 0x00, "\x1b[30m"},
      {"dark grey", sixteen, 0x07, 0x08, "\x1b[90m"},
      {"light blue", sixteen, 0x07, 0x09, "\x1b[94m"},
      {"light red", sixteen, 0x07, 0x0C, "\x1b[91m"},
      {"yellow", sixteen, 0x07, 0x0E, "\x1b[93m"},
      {"white", sixteen, 0x07, 0x0F, "\x1b[97m"},
      {"blue background", sixteen, 0x07, 0x17, "\x1b[44m"},
      {"red background", sixteen, 0x07, 0x47, "\x1b[41m"},
      {"brown background", sixteen, 0x07, 0x67, "\x1b[43m"},
      {"blink", sixteen, 0x07, 0x87, "\x1b[5m"},
      {"blink off", sixteen, 0x87, 0x07, "\x1b[25m"},
      {"yellow on blue", sixteen, 0x07, 0x1E, "\x1b[93;44m"},
      {"8 colours: yellow is bold brown", eight, 0x07, 0x0E, "\x1b[1;33m"},
      {"8 colours: light blue is bold blue", eight, 0x07, 0x09, "\x1b[1;34m"},
      {"8 colours: blue is not bold", eight, 0x07, 0x01, "\x1b[34m"},
      {"8 colours: yellow to brown drops bold", eight, 0x0E, 0x06, "\x1b[22m"},
      {"true colour blue", rgb, 0x07, 0x01, "\x1b[38;2;0;0;170m"},
      {"true colour brown", rgb, 0x07, 0x06, "\x1b[38;2;170;85;0m"},
      {"true colour yellow", rgb, 0x07, 0x0E, "\x1b[38;2;255;255;85m"},
      {"true colour blue background", rgb, 0x07, 0x17, "\x1b[48;2;0;0;170m"},
      {"256: light blue is 5F5FFF, not the terminal's colour 12", c256, 0x07, 0x09,
       "\x1b[38;5;63m"},
      {"256: brown", c256, 0x07, 0x06, "\x1b[38;5;130m"},
      {"256: dark grey from the grey ramp", c256, 0x07, 0x08, "\x1b[38;5;240m"},
      {"256: yellow on blue", c256, 0x07, 0x1E, "\x1b[38;5;227;48;5;19m"},
      {"256: light grey background", c256, 0x07, 0x70, "\x1b[38;5;16;48;5;248m"},
      {"mono: yellow field is reverse", mono, 0x07, 0x0E, "\x1b[7m"},
      {"mono: blinking yellow is reverse and blinks", mono, 0x07, 0x8E, "\x1b[7;5m"},
      {"mono: white is bold", mono, 0x07, 0x0F, "\x1b[1m"},
      {"mono: light blue is bold underline", mono, 0x07, 0x09, "\x1b[1;4m"},
      {"mono: blue on black is underline", mono, 0x07, 0x01, "\x1b[4m"},
      {"mono: a lit background is reverse", mono, 0x07, 0x1F, "\x1b[7m"},
      {"mono: black on black (an empty field) is reverse", mono, 0x07, 0x00, "\x1b[7m"},
      {"mono: cyan looks like light grey", mono, 0x07, 0x03, ""},
      {"mono: dark grey is not bold", mono, 0x07, 0x08, ""},
      {"mono: reverse back to plain", mono, 0x70, 0x03, "\x1b[27m"},
      {"mono: bold back to plain", mono, 0x0F, 0x07, "\x1b[22m"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sgrs = SgrsOf(OneCellChange(c.Mode, c.Before, c.Attr));
    if (*c.Sgr == '\0') {
      EXPECT_TRUE(sgrs.empty()) << c.Name;
      continue;
    }
    // Fatal, because the next line reads the first element. More than one SGR for a single cell is
    // a failure in itself.
    ASSERT_EQ(sgrs.size(), 1u) << c.Name;
    EXPECT_EQ(sgrs[0], c.Sgr) << c.Name;
  }
}

// Without colours nothing but bold, underline, reverse and blink is ever sent, on a
// page of every attribute.
TEST(TerminalRender, MonoSendsNoColours) {
  // 256 attributes fill three rows of 80 and 16 cells of the fourth. Letters are used so that no
  // cell is blank, since on a blank many attributes needn't be sent.
  Page page;
  for (int i = 0; i < 256; ++i)
    page.Set(i % kColumns, i / kColumns, static_cast<std::uint8_t>('A' + i % 26),
             static_cast<std::uint8_t>(i));
  for (const Caps& caps : {XtermLike(), TmuxLike(), SafeDefaultCaps()}) {
    Shown shown;
    Forget(shown);
    std::string out;
    Render(page.View(), caps, ColourMode::kMono, true, shown, out);
    for (const std::string& sgr : SgrsOf(out)) {
      // Strips "ESC[" and the final m, then adds a semicolon so that each number has one behind
      // it. "ESC[0;7m" becomes "0;7;", and the loop reads 0, then 7, without a special case for
      // the last.
      std::string params = sgr.substr(2, sgr.size() - 3) + ";";
      for (std::size_t at = 0; at < params.size();) {
        std::size_t end = params.find(';', at);
        int p = std::stoi(params.substr(at, end - at));
        EXPECT_TRUE(p == 0 || p == 1 || p == 4 || p == 5 || p == 7 || p == 22 || p == 24 ||
                    p == 25 || p == 27)
            << sgr;
        at = end + 1;
      }
    }
  }
}

// The result is again a PC attribute, limited to a few looks: 0x70 for reverse, 0x0F for bold,
// 0x01 and 0x09 for underline, 0x07 for plain. Blink is kept on top, so blinking yellow 0x8E gives
// 0x70 | 0x80 = 0xF0.
TEST(TerminalColours, MonoAttributesOfTheScreens) {
  struct Case {
    const char* Name;
    std::uint8_t Attr, Mono;
  } cases[] = {
      {"shade, dark grey on black", 0x08, 0x07},
      {"frame and labels, cyan", 0x03, 0x07},
      {"light grey", 0x07, 0x07},
      {"field value, yellow on black", 0x0E, 0x70},
      {"empty field area, black on black", 0x00, 0x70},
      {"SAVING!, blinking yellow", 0x8E, 0xF0},
      {"light blue", 0x09, 0x09},
      {"blue", 0x01, 0x01},
      {"white", 0x0F, 0x0F},
      {"light green", 0x0A, 0x0F},
      {"white on blue", 0x1F, 0x70},
      {"black on light grey", 0x70, 0x70},
      {"blinking light grey", 0x87, 0x87},
  };
  for (const Case& c : cases) EXPECT_EQ(MonoAttr(c.Attr), c.Mono) << c.Name;
}

// Holds the renderer's tables against the ones worked out above. Brown is 170, 85, 0, nearest to
// the cube levels 175, 95, 0 with indices 3, 1, 0, which makes 16 + 36 * 3 + 6 = 130.
TEST(TerminalColours, NearestPaletteEntries) {
  for (int c = 0; c < 16; ++c) EXPECT_EQ(Palette256(c), kNearest256[c]) << "colour " << c;
  for (int c = 0; c < 16; ++c) EXPECT_EQ(VgaRgb(c), static_cast<std::uint32_t>(kVgaRgb[c]));
}

// The rows also fix which source wins. A non-empty NoColour gives mono, even "0", while an empty
// one is ignored. "truecolor" or "24bit" lifts a 256-colour entry but not one without colours.
// "dumb", an empty name and a null name are mono whatever the count.
TEST(TerminalColours, ModeFromTheTerminal) {
  struct Case {
    const char* Term;
    int Colours;
    const char* ColourTerm;
    const char* NoColour;
    ColourMode Mode;
  } cases[] = {
      {"xterm", 8, nullptr, nullptr, ColourMode::kEight},
      {"linux", 8, nullptr, nullptr, ColourMode::kEight},
      {"rxvt-16color", 16, nullptr, nullptr, ColourMode::kSixteen},
      {"xterm-256color", 256, nullptr, nullptr, ColourMode::k256},
      {"rxvt-unicode-256color", 256, nullptr, nullptr, ColourMode::k256},
      {"tmux-256color", 256, "truecolor", nullptr, ColourMode::kTrue},
      {"xterm-256color", 256, "24bit", nullptr, ColourMode::kTrue},
      {"xterm-256color", 256, "yes", nullptr, ColourMode::k256},
      {"xterm-256color", 256, "", nullptr, ColourMode::k256},
      {"xterm-direct", 1 << 24, nullptr, nullptr, ColourMode::kTrue},
      {"xterm-256color", 256, "truecolor", "1", ColourMode::kMono},
      {"xterm-256color", 256, nullptr, "0", ColourMode::kMono},
      {"xterm-256color", 256, nullptr, "", ColourMode::k256},
      {"vt100", -1, nullptr, nullptr, ColourMode::kMono},
      {"vt100", -1, "truecolor", nullptr, ColourMode::kMono},
      {"vt220", -2, nullptr, nullptr, ColourMode::kMono},
      {"somecolour", 4, nullptr, nullptr, ColourMode::kMono},
      {"dumb", -1, nullptr, nullptr, ColourMode::kMono},
      {"dumb", 8, nullptr, nullptr, ColourMode::kMono},
      {"", 256, nullptr, nullptr, ColourMode::kMono},
      {nullptr, 256, "truecolor", nullptr, ColourMode::kMono},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColourModeFor(c.Term, c.Colours, c.ColourTerm, c.NoColour), c.Mode)
        << (c.Term ? c.Term : "(null)") << " " << c.Colours << " "
        << (c.ColourTerm ? c.ColourTerm : "(null)") << " " << (c.NoColour ? c.NoColour : "(null)");
}

// The terminal's own entry decides: no cursor addressing, no screen; its colour count,
// with the environment's words, the mode. A name without an entry is still drawn on.
TEST(TerminalColours, CapsAndModeOfInstalledEntries) {
  // Needs the named entries to be installed on the machine running the test, except for the last,
  // which is there to be missing.
  struct Case {
    const char* Term;
    const char* NoColour;
    bool Addressable;
    ColourMode Mode;
  } cases[] = {
      {"dumb", nullptr, false, ColourMode::kMono},
      {"vt100", nullptr, true, ColourMode::kMono},
      {"xterm", nullptr, true, ColourMode::kEight},
      {"linux", nullptr, true, ColourMode::kEight},
      {"xterm-256color", nullptr, true, ColourMode::k256},
      {"xterm-256color", "1", true, ColourMode::kMono},
      {"no-such-terminal", nullptr, true, ColourMode::kEight},
  };
  for (const Case& c : cases) {
    Caps caps = CapsFor(c.Term, true);
    EXPECT_EQ(caps.Addressable, c.Addressable) << c.Term;
    // The entry's own count is passed on with no ColourTerm, so the mode depends on the entry and
    // NoColour alone.
    EXPECT_EQ(ColourModeFor(c.Term, caps.Colours, nullptr, c.NoColour), c.Mode) << c.Term;
  }
}

// The alternate screen comes from the entry's smcup and rmcup, both or neither.
TEST(TerminalCaps, OwnScreenOfInstalledEntries) {
  struct Case {
    const char* Term;
    // Views compare by content, where plain char pointers would compare addresses. xterm's strings
    // also save and restore the window title (22 and 23), so the whole entry has to be taken over,
    // not just the 1049 switch.
    std::string_view On, Off;
  } cases[] = {
      {"xterm", "\x1b[?1049h\x1b[22;0;0t", "\x1b[?1049l\x1b[23;0;0t"},
      {"tmux-256color", "\x1b[?1049h", "\x1b[?1049l"},
      {"screen", "\x1b[?1049h", "\x1b[?1049l"},
      {"linux", "", ""},  // the console has none
      {"dumb", "", ""},
      {"no-such-terminal", "", ""},
  };
  for (const Case& c : cases) {
    Caps caps = CapsFor(c.Term, true);
    EXPECT_EQ(std::string_view(caps.OwnScreenOn), c.On) << c.Term;
    EXPECT_EQ(std::string_view(caps.OwnScreenOff), c.Off) << c.Term;
  }
}

// Render picks one way without rendering both: its bytes stay within a small bound of
// the shorter of the two, over random frames and whole-screen changes.
TEST(TerminalRender, PickedWayIsNearlyTheShorter) {
  for (const Variant& v : AllVariants()) {
    std::mt19937 rng(99);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Page page;
    Shown shown;
    Forget(shown);
    std::string out;
    // Puts a first full frame into shown, so that the loop compares the two ways on changes to a
    // known screen.
    Render(page.View(), v.Term, v.Mode, true, shown, out);
    long picked = 0, shorter = 0;
    for (int frame = 0; frame < 200; ++frame) {
      RandomChange(page, pick);
      std::string changes, cleared, chosen;
      // Each way updates the state it is given, so both get a copy. Otherwise the second would
      // find the page already shown, and Render would have nothing left to choose between.
      Shown viaChanges = shown, viaCleared = shown;
      RenderChanges(page.View(), v.Term, v.Mode, viaChanges, changes);
      RenderCleared(page.View(), v.Term, v.Mode, viaCleared, cleared);
      Render(page.View(), v.Term, v.Mode, false, shown, chosen);
      std::size_t best = std::min(changes.size(), cleared.size());
      // The bound for one frame: with a best of 1000 bytes up to 1116 are allowed. The fixed 16
      // leaves room on very short frames, where a tenth rounds to nothing.
      EXPECT_LE(chosen.size(), best + best / 10 + 16) << v.Name << " frame " << frame;
      // The bytes must be exactly those of one way, so a mixture of the two fails even when it is
      // short enough.
      EXPECT_TRUE(chosen == changes || chosen == cleared) << v.Name << " frame " << frame;
      picked += static_cast<long>(chosen.size());
      shorter += static_cast<long>(best);
    }
    // Tighter than the bound for one frame: a single choice may be 10 percent off, but all 200
    // together only 2, so wrong picks have to be rare or cheap.
    EXPECT_LE(picked, shorter + shorter / 50) << v.Name << ": over all frames";
  }
}

// Codes below 0x20 are pictures on this code page, not controls: 0x07 is a bullet and 0x1B an
// arrow. Sent raw they would ring the bell or start an escape sequence.
TEST(TerminalRender, GlyphsOfTheCodePage) {
  struct Case {
    std::uint8_t Ch;
    const char* Utf8;
    char Ascii;
  } cases[] = {
      {0x00, " ", ' '},      {0x01, "\u263A", 'o'}, {0x07, "\u2022", '*'}, {0x0D, "\u266A", '*'},
      {0x10, "\u25BA", '>'}, {0x1B, "\u2190", '<'}, {0x1F, "\u25BC", 'v'}, {'A', "A", 'A'},
      {0x7F, "\u2302", '^'}, {0x81, "\u00FC", 'u'}, {0xB0, "\u2591", ':'}, {0xB1, "\u2592", '%'},
      {0xB2, "\u2593", '#'}, {0xB3, "\u2502", '|'}, {0xBA, "\u2551", '|'}, {0xBB, "\u2557", '+'},
      {0xC4, "\u2500", '-'}, {0xC9, "\u2554", '+'}, {0xCD, "\u2550", '='}, {0xB5, "\u2561", '+'},
      {0xC6, "\u255E", '+'}, {0xDB, "\u2588", '#'}, {0xE1, "\u00DF", 'B'}, {0xFF, "\u00A0", ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Glyph(c.Ch, true), c.Utf8) << int(c.Ch);
    EXPECT_EQ(Glyph(c.Ch, false), std::string(1, c.Ascii)) << int(c.Ch);
  }
  // All 256 codes must give one printable ASCII byte, because a control byte or a second column
  // would put every later cell of the row out of place.
  for (int ch = 0; ch < 256; ++ch) {
    std::string_view g = Glyph(static_cast<std::uint8_t>(ch), false);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_TRUE(g[0] >= 0x20 && g[0] < 0x7F) << "ASCII substitute of " << ch;
  }
}

// A page of X in light grey on black is on the terminal; Change alters it.
template <typename F>
std::string AfterChange(const Caps& caps, F change) {
  Page page;
  page.Shape |= kCursorHidden;
  // A page full of X, so that blanks set by change really differ from what is on the terminal.
  page.Fill('X', 0x07);
  Shown shown;
  Forget(shown);
  std::string out;
  Render(page.View(), caps, ColourMode::kSixteen, true, shown, out);
  change(page);
  // Drops the bytes of the first full frame; the result is only what the change cost.
  out.clear();
  Render(page.View(), caps, ColourMode::kSixteen, false, shown, out);
  return out;
}

TEST(TerminalRender, RunsOfBlanksAreErased) {
  auto blankRow = [](Page& p) {
    for (int c = 0; c < kColumns; ++c) p.Set(c, 5, ' ', 0x17);
  };
  // Character 0 on purpose: it has to be treated as a blank and join an erased run just as a space
  // does.
  auto blankMiddle = [](Page& p) {
    for (int c = 20; c < 40; ++c) p.Set(c, 5, 0, 0x07);
  };
  std::string row = AfterChange(XtermLike(), blankRow);
  EXPECT_NE(row.find("\x1b[K"), std::string::npos) << "a blank row is erased to its end";
  // Written out, the row would take 80 spaces, so a size below 20 proves that the erase replaces
  // them and isn't sent on top of them.
  EXPECT_LT(row.size(), 20u);
  // The page ends at column 80 of 100, so the blank row needs an erase with a count, 80X, that
  // stops at the page's edge.
  std::string wide = AfterChange(XtermLike(100, 30), blankRow);
  EXPECT_EQ(wide.find("\x1b[K"), std::string::npos)
      << "erasing to the end would colour column 81 on";
  EXPECT_NE(wide.find("\x1b[80X"), std::string::npos);
  std::string middle = AfterChange(XtermLike(), blankMiddle);
  EXPECT_NE(middle.find("\x1b[20X"), std::string::npos) << "a run inside a row is erased in place";
  // Without background colour erase the blanks must be written.
  std::string plain = AfterChange(TmuxLike(), blankRow);
  EXPECT_EQ(plain.find("\x1b[K"), std::string::npos);
  EXPECT_NE(plain.find(std::string(80, ' ')), std::string::npos);
  EXPECT_EQ(AfterChange(XtermLike(), [](Page&) {}), "") << "nothing changed, nothing sent";
}

// The cursor stays at 0,0 and with it the view, so columns 65 to 70 of row 3 are right of the 60
// shown, and row 22 is below the 20 shown. The page did change, yet not even a cursor move may be
// sent.
TEST(TerminalRender, ClippedCellsAreNeverSent) {
  std::string out = AfterChange(XtermLike(60, 20), [](Page& p) {
    p.Text(65, 3, "beyond", 0x1E);
    p.Text(10, 22, "below", 0x1E);
  });
  EXPECT_EQ(out, "");
}

TEST(TerminalRender, CursorFollowsItsShape) {
  Caps caps = TmuxLike();
  Page page;
  page.CursorColumn = 16, page.CursorRow = 22;
  Shown shown;
  Forget(shown);
  std::string out;
  Render(page.View(), caps, ColourMode::kSixteen, true, shown, out);
  // The last 14 bytes are 8 for the move and 6 for showing the cursor. Page position 16,22 is
  // 0-based, hence 23;17. Showing it last means it appears in its place instead of jumping there.
  EXPECT_EQ(out.substr(out.size() - 14), "\x1b[23;17H\x1b[?25h");
  page.Shape |= kCursorHidden;
  out.clear();
  Render(page.View(), caps, ColourMode::kSixteen, false, shown, out);
  // Hiding takes just the mode switch; no move is sent for a cursor that can't be seen.
  EXPECT_EQ(out, "\x1b[?25l");
  page.Shape &= ~kCursorHidden;
  page.CursorColumn = 0, page.CursorRow = 0;
  out.clear();
  Render(page.View(), caps, ColourMode::kSixteen, false, shown, out);
  // The top left corner uses the short form without parameters, which means 1;1.
  EXPECT_EQ(out, "\x1b[H\x1b[?25h");
}

TEST(TerminalRender, LeavingResetsAndShowsTheCursorInsideTheTerminal) {
  Page page;
  page.Shape |= kCursorHidden;
  page.CursorColumn = 16, page.CursorRow = 22;
  char buf[kMaxLeaveBytes];
  struct Case {
    Caps Term;
    const char* Expected;
  } cases[] = {
      {XtermLike(), "\x1b[0m\x1b[23;17H\x1b[?25h\x1b[?7h"},
      {TmuxLike(), "\x1b[0m\x1b[23;17H\x1b[?25h"},
      {XtermLike(60, 20), "\x1b[0m\x1b[20;17H\x1b[?25h\x1b[?7h"},
  };
  Shown shown;
  Forget(shown);
  for (const Case& c : cases) {
    // The return value is the length; the text is built from it and doesn't rely on a terminating
    // zero.
    int n = LeaveSequence(page.View(), c.Term, shown, buf);
    EXPECT_EQ(std::string(buf, n), c.Expected);
  }
  // A view further down the page: the cursor where the terminal shows it.
  shown.Top = 5, shown.Left = 10;
  // Row 22 - 5 = 17 and column 16 - 10 = 6, sent 1-based as 18;7.
  int n = LeaveSequence(page.View(), XtermLike(60, 20), shown, buf);
  EXPECT_EQ(std::string(buf, n), "\x1b[0m\x1b[18;7H\x1b[?25h\x1b[?7h");
}

// A terminal smaller than the page shows the part that holds the PC cursor, moving
// only as far as it must; one row short, the top stays.
TEST(TerminalRender, SmallTerminalFollowsTheCursor) {
  struct Step {
    int Column, Row;  // the PC cursor, 0-based
    int Top, Left;    // the view afterwards
  };
  struct Case {
    const char* Name;
    int Columns, Rows;
    // The steps run in order on one Shown, so each expected view depends on the one before. On
    // 70x20, row 20 moves Top to 20 - 19 = 1 and column 75 moves Left to 75 - 69 = 6. Cursor 23,10
    // is already in view and changes nothing, then 3,2 pulls the view back to Top 2, Left 3.
    std::vector<Step> Steps;
  } cases[] = {
      {"80x24",
       80,
       24,
       {{23, 2, 0, 0}, {40, 20, 0, 0}, {79, 23, 0, 0}, {79, 24, 1, 0}, {5, 5, 1, 0}, {0, 0, 0, 0}}},
      {"70x20",
       70,
       20,
       {{23, 2, 0, 0},
        {65, 16, 0, 0},
        {2, 20, 1, 0},
        {2, 23, 4, 0},
        {75, 23, 4, 6},
        {23, 10, 4, 6},
        {3, 2, 2, 3}}},
      {"80x25", 80, 25, {{79, 24, 0, 0}}},
  };
  for (const Case& c : cases) {
    Caps caps = XtermLike(c.Columns, c.Rows);
    Model m(c.Columns, c.Rows, true, true);
    Page page;
    // Neighbouring cells hold different letters, so a view that is off by one row or column fails
    // at its first cell.
    for (int r = 0; r < kRows; ++r)
      for (int col = 0; col < kColumns; ++col)
        page.Set(col, r, static_cast<std::uint8_t>('A' + (r + col) % 26), 0x1E);
    Shown shown;
    Forget(shown);
    // Only the first step is a redraw. Later moves of the view must come from Render's own
    // comparison with shown, though the page's cells never change.
    bool redraw = true;
    for (const Step& step : c.Steps) {
      page.CursorColumn = static_cast<std::uint8_t>(step.Column);
      page.CursorRow = static_cast<std::uint8_t>(step.Row);
      std::string out;
      Render(page.View(), caps, ColourMode::kSixteen, redraw, shown, out);
      redraw = false;
      m.Feed(out);
      std::string where = std::string(c.Name) + " cursor " + std::to_string(step.Column) + "," +
                          std::to_string(step.Row);
      EXPECT_EQ(shown.Top, step.Top) << where;
      EXPECT_EQ(shown.Left, step.Left) << where;
      ExpectShows(m, caps, ColourMode::kSixteen, page, shown, where);
      if (HasFatalFailure()) return;
    }
  }
}

// Only where the help rows and key hints are out of view: one line on the last row,
// with the cursor and attributes given back, and that row drawn again next time.
TEST(TerminalRender, SizeNoticeOnTheLastRowOfASmallTerminal) {
  // The exact page size and anything larger get no notice at all, not even a save and restore of
  // the cursor.
  for (auto [columns, rows] : {std::pair{80, 25}, {100, 30}}) {
    Shown shown;
    Forget(shown);
    std::string out;
    SizeNotice(XtermLike(columns, rows), shown, out);
    EXPECT_EQ(out, "") << columns << "x" << rows;
  }
  // One row short hides a row of the screen all the same.
  for (auto [columns, rows] : {std::pair{80, 24}, {79, 25}}) {
    Shown shown;
    Forget(shown);
    std::string out;
    SizeNotice(XtermLike(columns, rows), shown, out);
    std::string want = "This screen needs 80 x 25; the terminal has " + std::to_string(columns) +
                       " x " + std::to_string(rows) + ".";
    EXPECT_NE(out.find(want), std::string::npos) << columns << "x" << rows;
  }
  Caps caps = XtermLike(70, 20);
  Model m(70, 20, true, true);
  Page page;
  // Shade everywhere, so the last row isn't blank: the notice has to replace it, and the next
  // frame has to bring it back.
  page.Fill(0xB0, 0x08);
  page.CursorColumn = 23, page.CursorRow = 2;
  Shown shown;
  Forget(shown);
  std::string out;
  Render(page.View(), caps, ColourMode::kSixteen, true, shown, out);
  // Appended behind the frame in the same string, as the notice goes on top of a finished screen.
  SizeNotice(caps, shown, out);
  // ESC 8 must come last, so that nothing after the restore moves the cursor again. The literal is
  // split because "\x1b8" would be read as a single hex escape.
  EXPECT_EQ(out.substr(out.size() - 2),
            "\x1b"
            "8");
  m.Feed(out);
  std::string last;
  for (int c = 0; c < 69; ++c) last += m.At(19, c).Glyph;
  // rfind with position 0 only matches at the start, so this asks whether the row begins with the
  // notice. The last column is left out of the text compared.
  EXPECT_EQ(last.rfind("This screen needs 80 x 25; the terminal has 70 x 20.", 0), 0u) << last;
  EXPECT_TRUE(m.At(19, 0).Reverse);
  out.clear();
  // Neither the page nor the cursor has changed and no redraw is asked for. The row comes back
  // only if SizeNotice recorded in shown that it overwrote it.
  Render(page.View(), caps, ColourMode::kSixteen, false, shown, out);
  m.Feed(out);
  ExpectShows(m, caps, ColourMode::kSixteen, page, shown, "the next frame");
}

TEST(TerminalRender, PlainTextTrimsTrailingBlanks) {
  Page page;
  page.Text(2, 1, "Hello   ", 0x07);
  page.Set(0, 3, 0xC9, 0x07);
  // A 0 between two characters has to come out as a space, not end the line or vanish.
  page.Set(1, 3, 0, 0x07);
  page.Set(2, 3, 0xCD, 0x07);
  std::string text = PlainText(page.View(), true);
  // One newline for each of the 25 rows: the first four rows, then 21 empty ones. Trailing blanks
  // go from each row, but blank rows stay as empty lines once the page holds any text.
  std::string expected = "\n  Hello\n\n\u2554 \u2550\n" + std::string(21, '\n');
  EXPECT_EQ(text, expected);
  EXPECT_EQ(PlainText(page.View(), false), "\n  Hello\n\n+ =\n" + std::string(21, '\n'));
}

// A start that ends before it draws (a refusal, a busy lock) leaves no empty lines.
TEST(TerminalRender, PlainTextOfABlankPageIsEmpty) {
  Page page;
  EXPECT_EQ(PlainText(page.View(), true), "");
  // A single character in the last cell brings back the full layout: 24 empty rows, then 79 spaces
  // before it, which aren't trimmed because they don't trail.
  page.Set(79, 24, 0xDB, 0x07);
  EXPECT_EQ(PlainText(page.View(), true),
            std::string(24, '\n') + std::string(79, ' ') + "\u2588\n");
}

}  // namespace
}  // namespace pc::term
