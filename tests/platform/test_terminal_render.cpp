// The terminal renderer: its bytes are fed to a small model of a terminal that knows
// the sequences the renderer may use, then what the model shows is compared with the
// page cell by cell; and the exact colours, glyphs, erases and cursor sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal_render.h"

namespace pc::term {
namespace {

// PC colour number -> ANSI colour: the PC has blue at 1, red at 4, brown at 6.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Indexed by PC colour number and written as 0xRRGGBB, so brown, colour 6, is 0xAA5500, which the
// renderer must send as 170;85;0.
constexpr int kVgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                             0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// Lies outside the SGR numbers and the kRgb values a cell can hold, so a colour that was never set
// cannot be mistaken for black.
constexpr int kDefault = -1;
// The flag sits just above the 24 colour bits. Without it, true colour 0x00001E would equal SGR
// number 30, and a palette colour could pass for a 24-bit one.
constexpr int kRgb = 1 << 24;  // colours given as 24-bit values are kept as kRgb | value

// A terminal as far as the renderer may rely on it. Wraps, scrolls and unknown
// sequences are recorded as faults.
struct Model {
  Model(int cols, int rows, bool deferredWrap, bool bce)
      : Cols(cols), Rows(rows), DeferredWrap(deferredWrap), Bce(bce), Grid(cols * rows) {}

  // Fg and Bg keep the SGR number as it was sent (30 to 37, 90 to 97, 40 to 47), a kRgb value or
  // kDefault. A test can therefore tell how a colour was chosen, not just how it would look.
  struct Cell {
    std::string Glyph = " ";
    int Fg = kDefault, Bg = kDefault;
    bool Bold = false, Blink = false;
  };
  int Cols, Rows;
  bool DeferredWrap, Bce;
  std::vector<Cell> Grid;
  int Row = 0, Col = 0;
  // Pending means the last column has been written and the wrap waits for the next glyph. Col
  // stays at Cols - 1 meanwhile.
  bool Pending = false, AutoMargins = true, CursorVisible = true;
  int Fg = kDefault, Bg = kDefault;
  bool Bold = false, Blink = false;
  int Bells = 0;
  std::string Faults;

  Cell& At(int r, int c) { return Grid[r * Cols + c]; }
  // An erased cell loses its glyph, bold and blink. It takes the background now in force only when
  // Bce is set; otherwise it falls back to the default background, which the page comparison then
  // rejects.
  void Erase(int r, int c) {
    Cell blank;
    if (Bce) blank.Bg = Bg;
    At(r, c) = blank;
  }
  // Moves down without touching the column. On the bottom row the grid stays as it is and the
  // scroll becomes a fault, since a scroll would shift every row of the page.
  void LineFeed() {
    if (Row == Rows - 1) {
      Faults += "scrolled;";
    } else {
      ++Row;
    }
  }
  // The last column has three outcomes. On 80 columns with deferred wrap, a glyph at column 79
  // sets Pending and only the next glyph wraps. Without deferral the cursor goes to the next row
  // at once, which on the bottom row counts as a scroll. With AutoMargins off it stays at 79 and
  // the next glyph overwrites the cell.
  void Put(const std::string& glyph) {
    if (Pending && AutoMargins) {
      Faults += "wrapped;";
      Col = 0;
      LineFeed();
    }
    Pending = false;
    At(Row, Col) = Cell{glyph, Fg, Bg, Bold, Blink};
    if (Col < Cols - 1) {
      ++Col;
    } else if (AutoMargins && DeferredWrap) {
      Pending = true;
    } else if (AutoMargins) {  // wraps at once: harmless but at the bottom
      Col = 0;
      LineFeed();
    }
  }
  // Takes its own copy because an empty list is turned into a single 0, the reset. Parameters
  // apply from left to right, so 93;44 sets the foreground and then the background.
  void Sgr(std::vector<int> p) {
    if (p.empty()) p.push_back(0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 0) {
        Fg = Bg = kDefault, Bold = Blink = false;
      } else if (v == 1) {
        Bold = true;
      } else if (v == 22) {
        Bold = false;
      } else if (v == 5) {
        Blink = true;
      } else if (v == 25) {
        Blink = false;
      } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
        Fg = v;
      } else if (v >= 40 && v <= 47) {
        // Bright backgrounds, 100 to 107, are not accepted and end as faults: the attribute has
        // only three background bits, its top bit being blink.
        Bg = v;
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        // For 38;2;0;0;170 this gives kRgb | 0x0000AA. A sequence with too few parameters fails
        // the length test above and is recorded as a fault.
        int rgb = kRgb | p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
        (v == 38 ? Fg : Bg) = rgb;
        // Skips the 2 and the three colour values. Read as parameters of their own, the 2 would be
        // a fault and a 0 would reset everything.
        i += 4;
      } else {
        Faults += "sgr " + std::to_string(v) + ";";
      }
    }
  }
  void Control(bool priv, const std::vector<int>& p, char final) {
    // A missing or zero count means 1 for the cursor moves and for X. The other sequences read p
    // themselves.
    int n = p.empty() || p[0] == 0 ? 1 : p[0];
    if (priv) {
      // Only modes 25 and 7 are known, one to a sequence; h switches a mode on and l switches it
      // off.
      if (p.size() == 1 && p[0] == 25) CursorVisible = final == 'h';
      if (p.size() == 1 && p[0] == 7) AutoMargins = final == 'h';
      if (p.size() != 1 || (p[0] != 25 && p[0] != 7)) Faults += "private;";
      return;
    }
    switch (final) {
      case 'H':
        // Positions on the wire count from 1 and default to 1: 23;17 gives Row 22 and Col 16, and
        // no parameters give the top left corner. Positions too large stop at the edge, which
        // keeps At inside the grid.
        Row = std::min((p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1, Rows - 1);
        Col = std::min((p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1, Cols - 1);
        break;
      case 'C':
        Col = std::min(Col + n, Cols - 1);
        break;
      case 'D':
        Col = std::max(Col - n, 0);
        break;
      case 'K':
        for (int c = Col; c < Cols; ++c) Erase(Row, c);
        break;
      case 'X':
        for (int c = Col; c < std::min(Col + n, Cols); ++c) Erase(Row, c);
        break;
      case 'J':
        if (p.size() != 1 || p[0] != 2) Faults += "J;";
        for (int r = 0; r < Rows; ++r)
          for (int c = 0; c < Cols; ++c) Erase(r, c);
        break;
      case 'm':
        Sgr(p);
        // Returns instead of breaking so that a colour change leaves a waiting wrap in place. The
        // cases that break cancel it below.
        return;
      default:
        Faults += std::string("final ") + final + ";";
    }
    Pending = false;
  }
  // Nothing of an unfinished sequence is carried over to the next call, so the bytes of each call
  // must end on a whole sequence and a whole glyph.
  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      unsigned char b = bytes[i];
      if (b == 0x1b) {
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
        // Adds the number after the last semicolon, which may be empty and then counts as 0. A
        // sequence without parameters keeps the list empty, which lets J and m tell "none given"
        // from an explicit 0.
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
        // The lead byte gives the length of the UTF-8 glyph: U+2591 starts with 0xE2 and takes 3
        // bytes. Whatever its length in bytes, a glyph fills one cell.
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        Put(bytes.substr(i, len));
        i += len;
      }
    }
  }
};

// Screen memory holds two bytes a cell, the character first and then its attribute, row after row.
// With 80 columns, column 10 of row 5 begins at byte (5 * 80 + 10) * 2 = 820.
struct Page {
  std::uint8_t Bytes[kScreenBytes];
  std::uint8_t CursorColumn = 0, CursorRow = 0;
  std::uint16_t Shape = kDefaultCursorShape;
  Page() { Fill(' ', 0x07); }
  void Fill(std::uint8_t ch, std::uint8_t attr) {
    for (int i = 0; i < kScreenBytes; i += 2) Bytes[i] = ch, Bytes[i + 1] = attr;
  }
  void Set(int column, int row, std::uint8_t ch, std::uint8_t attr) {
    Bytes[(row * kColumns + column) * 2] = ch;
    Bytes[(row * kColumns + column) * 2 + 1] = attr;
  }
  // Does not stop at the end of the row: longer text would run on into the next one, so callers
  // must choose a start that leaves room.
  void Text(int column, int row, const char* s, std::uint8_t attr) {
    for (; *s; ++s, ++column) Set(column, row, static_cast<std::uint8_t>(*s), attr);
  }
  MachineView View() const { return MachineView{Bytes, CursorColumn, CursorRow, Shape}; }
};

// True colour takes precedence over the palette. Otherwise yellow, 14, becomes 93 with 16 colours
// or more and 33 with 8, where it shares its number with brown and only bold tells them apart.
int ExpectedFg(const Caps& caps, int colour) {
  if (caps.TrueColour) return kRgb | kVgaRgb[colour];
  if (colour < 8) return 30 + kAnsiOf[colour];
  return caps.Colours >= 16 ? 90 + kAnsiOf[colour - 8] : 30 + kAnsiOf[colour - 8];
}
// Takes colours 0 to 7 only; the caller masks the blink bit away first.
int ExpectedBg(const Caps& caps, int colour) {
  return caps.TrueColour ? kRgb | kVgaRgb[colour] : 40 + kAnsiOf[colour];
}

// What the model shows against the page: glyphs, colours, blink, bold for bright
// colours on 8-colour terminals; the cursor; nothing beyond the page.
void ExpectShows(Model& m, const Caps& caps, const Page& page, const std::string& where) {
  // Faults are never cleared, so the first frame that causes one is the frame named in the
  // message.
  ASSERT_EQ(m.Faults, "") << where;
  int width = std::min(caps.Columns, kColumns), height = std::min(caps.Rows, kRows);
  for (int r = 0; r < m.Rows; ++r)
    for (int c = 0; c < m.Cols; ++c) {
      Model::Cell& cell = m.At(r, c);
      std::string at = where + " cell " + std::to_string(c) + "," + std::to_string(r);
      // Cells outside the page must still have the default background. This catches an erase to
      // the end of the line that spills a page colour into the columns beyond.
      if (r >= height || c >= width) {
        ASSERT_EQ(cell.Glyph, " ") << at;
        ASSERT_EQ(cell.Bg, kDefault) << at;
        continue;
      }
      // A terminal that wraps at once cannot have its last cell written.
      if (!caps.KeepsLastColumn && r == caps.Rows - 1 && c == caps.Columns - 1) continue;
      std::uint8_t ch = page.Bytes[(r * kColumns + c) * 2],
                   attr = page.Bytes[(r * kColumns + c) * 2 + 1];
      bool blank = ch == 0 || ch == ' ';
      ASSERT_EQ(cell.Glyph, std::string(Glyph(blank ? ' ' : ch, caps.Utf8))) << at;
      ASSERT_EQ(cell.Bg, ExpectedBg(caps, attr >> 4 & 7)) << at;
      // The foreground, bold and blink of a blank are not compared: they don't show, and an erase
      // drops them while writing a space keeps them.
      if (blank) continue;
      ASSERT_EQ(cell.Fg, ExpectedFg(caps, attr & 15)) << at;
      ASSERT_EQ(cell.Blink, (attr & 0x80) != 0) << at;
      bool bold = (attr & 8) && caps.Colours < 16 && !caps.TrueColour;
      ASSERT_EQ(cell.Bold, bold) << at;
    }
  // A cursor that lies in the clipped part of the page must be hidden, even if its shape says it
  // is shown. Its position matters only while it is visible.
  bool visible =
      !(page.Shape & kCursorHidden) && page.CursorColumn < width && page.CursorRow < height;
  ASSERT_EQ(m.CursorVisible, visible) << where;
  if (visible) {
    ASSERT_EQ(m.Row, page.CursorRow) << where;
    ASSERT_EQ(m.Col, page.CursorColumn) << where;
  }
}

Caps XtermLike(int cols = 80, int rows = 25) {
  Caps c;
  c.Columns = cols, c.Rows = rows, c.Colours = 256;
  c.BackColourErase = c.EraseChars = c.KeepsLastColumn = c.MarginsOff = true;
  return c;
}
// Cannot erase with a background colour or switch the margins off, so blanks have to be written
// out; the last column can still be filled.
Caps TmuxLike() {
  Caps c = XtermLike();
  c.BackColourErase = c.EraseChars = c.MarginsOff = false;
  return c;
}

struct Variant {
  const char* Name;
  Caps Term;
  bool DeferredWrap;
};

// The sizes cover a page that is clipped both ways, one that loses only its last row and one with
// room to spare. DeferredWrap governs the model and not the renderer: the safe default runs
// against a model that wraps at once.
std::vector<Variant> AllVariants() {
  Caps trueColourAscii = XtermLike();
  trueColourAscii.TrueColour = true;
  trueColourAscii.Utf8 = false;
  Caps eight = TmuxLike();
  eight.Colours = 8;
  Caps safe = SafeDefaultCaps();
  Caps safeSmall = SafeDefaultCaps();
  safeSmall.Columns = 70, safeSmall.Rows = 22;
  return {{"xterm-like", XtermLike(), true},
          {"tmux-like", TmuxLike(), true},
          {"60x20", XtermLike(60, 20), true},
          {"100x30", XtermLike(100, 30), true},
          {"80x24", XtermLike(80, 24), true},
          {"true colour, ASCII", trueColourAscii, true},
          {"8 colours", eight, true},
          {"safe default", safe, false},
          {"safe default 70x22", safeSmall, false}};
}

// Random screens: shade fills, text runs in random colours, blank runs, single cells,
// the cursor moved, hidden and shown. Every frame must come out right.
TEST(TerminalRender, ModelTerminalShowsEveryFrame) {
  for (const Variant& v : AllVariants()) {
    // The fixed seed, set anew for each variant, gives all variants the same pages and lets a
    // failing frame number be reproduced.
    std::mt19937 rng(1234);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Page page;
    Model m(v.Term.Columns, v.Term.Rows, v.DeferredWrap, v.Term.BackColourErase);
    Shown shown;
    // Shown carries over from frame to frame, and Forget must come before the first, when nothing
    // is yet known of the terminal.
    Forget(shown);
    for (int frame = 0; frame < 60; ++frame) {
      switch (pick(6)) {
        case 0:
          page.Fill(pick(3) ? 0xB0 : ' ', static_cast<std::uint8_t>(pick(256)));
          break;
        case 1: {  // a blank run, often to the end of the row
          int row = pick(kRows), col = pick(kColumns);
          // Two runs in three reach the end of the row, where erasing to the end of the line
          // becomes possible; the others end anywhere.
          int len = pick(3) ? kColumns - col : 1 + pick(kColumns - col);
          std::uint8_t attr = static_cast<std::uint8_t>(pick(256));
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
      // Writes the bottom right cell more often than chance would, because a glyph there is the
      // one that can scroll the terminal.
      if (pick(4) == 0) page.Set(kColumns - 1, kRows - 1, 0xBC, 0x1F);
      page.CursorColumn = static_cast<std::uint8_t>(pick(kColumns));
      page.CursorRow = static_cast<std::uint8_t>(pick(kRows));
      page.Shape = pick(4) == 0 ? kDefaultCursorShape | kCursorHidden : kDefaultCursorShape;
      std::string out;
      // The first frame must be a full redraw, as the model starts with default colours. Later
      // redraws are rare, so that most frames test the sending of differences.
      bool redraw = frame == 0 || pick(10) == 0;
      Render(page.View(), v.Term, redraw, shown, out);
      m.Feed(out);
      ExpectShows(m, v.Term, page, std::string(v.Name) + " frame " + std::to_string(frame));
      // A failed ASSERT leaves only ExpectShows, so the loop has to stop here or each later frame
      // would fail as well.
      if (HasFatalFailure()) return;
    }
  }
}

// Keeps the sequences whose first byte after the digits and semicolons is m. Cursor moves end in
// another letter, and private modes stop at their question mark, so neither gets in.
std::vector<std::string> SgrsOf(const std::string& out) {
  std::vector<std::string> found;
  for (std::size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
    std::size_t end = out.find_first_not_of("0123456789;", i + 2);
    if (end != std::string::npos && out[end] == 'm') found.push_back(out.substr(i, end + 1 - i));
  }
  return found;
}

// A blank page in light grey on black is on the terminal; then one cell changes.
std::string OneCellChange(const Caps& caps, std::uint8_t before, std::uint8_t attr) {
  Page page;
  // With the cursor hidden in both frames, no cursor placement is mixed into the bytes under test.
  page.Shape |= kCursorHidden;
  page.Set(10, 5, 'A', before);
  Shown shown;
  Forget(shown);
  std::string out;
  Render(page.View(), caps, true, shown, out);
  page.Set(10, 5, 'A', attr);
  // Drops the first full redraw, so only the bytes of the difference are returned.
  out.clear();
  Render(page.View(), caps, false, shown, out);
  return out;
}

TEST(TerminalRender, AttributeChangesSendOnlyWhatDiffers) {
  Caps sixteen = TmuxLike();
  Caps eight = TmuxLike();
  eight.Colours = 8;
  Caps rgb = TmuxLike();
  rgb.TrueColour = true;
  struct Case {
    const char* Name;
    // Refers to the Caps declared above, which must outlive the table.
    const Caps& Term;
    std::uint8_t Before, Attr;
    const char* Sgr;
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
  };
  for (const Case& c : cases) {
    std::vector<std::string> sgrs = SgrsOf(OneCellChange(c.Term, c.Before, c.Attr));
    // Exactly one SGR is allowed: no reset, and both colours of a double change in one sequence.
    // The expected strings count on the colours set for the A in the first frame still being in
    // force, hence the lone 22 from yellow to brown, both of which use 33.
    ASSERT_EQ(sgrs.size(), 1u) << c.Name;
    EXPECT_EQ(sgrs[0], c.Sgr) << c.Name;
  }
}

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
  // The counter is an int because a std::uint8_t would never reach 256. Each substitute must be
  // one printable byte, as anything else would move the cursor by more or less than one cell.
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
  page.Fill('X', 0x07);
  Shown shown;
  Forget(shown);
  std::string out;
  Render(page.View(), caps, true, shown, out);
  change(page);
  out.clear();
  Render(page.View(), caps, false, shown, out);
  return out;
}

TEST(TerminalRender, RunsOfBlanksAreErased) {
  auto blankRow = [](Page& p) {
    for (int c = 0; c < kColumns; ++c) p.Set(c, 5, ' ', 0x17);
  };
  auto blankMiddle = [](Page& p) {
    for (int c = 20; c < 40; ++c) p.Set(c, 5, 0, 0x07);
  };
  std::string row = AfterChange(XtermLike(), blankRow);
  EXPECT_NE(row.find("\x1b[K"), std::string::npos) << "a blank row is erased to its end";
  // Well below the 80 bytes of a written row; a cursor move, a colour and an erase need about 14.
  EXPECT_LT(row.size(), 20u);
  std::string wide = AfterChange(XtermLike(100, 30), blankRow);
  EXPECT_EQ(wide.find("\x1b[K"), std::string::npos)
      << "erasing to the end would colour column 81 on";
  EXPECT_NE(wide.find("\x1b[80X"), std::string::npos);
  std::string middle = AfterChange(XtermLike(), blankMiddle);
  // Columns 20 to 39 make a count of 20. Erasing to the end of the line would also wipe the X
  // cells from column 40 on.
  EXPECT_NE(middle.find("\x1b[20X"), std::string::npos) << "a run inside a row is erased in place";
  // Without background colour erase the blanks must be written.
  std::string plain = AfterChange(TmuxLike(), blankRow);
  EXPECT_EQ(plain.find("\x1b[K"), std::string::npos);
  EXPECT_NE(plain.find(std::string(80, ' ')), std::string::npos);
  EXPECT_EQ(AfterChange(XtermLike(), [](Page&) {}), "") << "nothing changed, nothing sent";
}

TEST(TerminalRender, ClippedCellsAreNeverSent) {
  // Both texts lie inside the 80 by 25 page but outside the 60 by 20 terminal. Not even a cursor
  // move or a colour may be sent for them.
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
  Render(page.View(), caps, true, shown, out);
  // The last 14 bytes are 8 for the move and 6 for showing the cursor. Column 16 and row 22 count
  // from 0 and are sent as 23;17, and the move comes first so that the cursor appears in its
  // place.
  EXPECT_EQ(out.substr(out.size() - 14), "\x1b[23;17H\x1b[?25h");
  page.Shape |= kCursorHidden;
  out.clear();
  Render(page.View(), caps, false, shown, out);
  EXPECT_EQ(out, "\x1b[?25l");
  page.Shape &= ~kCursorHidden;
  page.CursorColumn = 0, page.CursorRow = 0;
  out.clear();
  Render(page.View(), caps, false, shown, out);
  // The top left corner is sent in its short form, without parameters.
  EXPECT_EQ(out, "\x1b[H\x1b[?25h");
}

TEST(TerminalRender, LeavingResetsAndShowsTheCursorInsideTheTerminal) {
  Page page;
  // The cursor is hidden on the page, yet leaving must show it again, or the shell would be left
  // without one.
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
  for (const Case& c : cases) {
    int n = LeaveSequence(page.View(), c.Term, buf);
    // Uses the returned length and does not count on a terminating zero in buf.
    EXPECT_EQ(std::string(buf, n), c.Expected);
  }
}

TEST(TerminalRender, PlainTextTrimsTrailingBlanks) {
  Page page;
  page.Text(2, 1, "Hello   ", 0x07);
  page.Set(0, 3, 0xC9, 0x07);
  // A zero between two glyphs must come out as a space, so that the second keeps its column.
  page.Set(1, 3, 0, 0x07);
  page.Set(2, 3, 0xCD, 0x07);
  std::string text = PlainText(page.View(), true);
  // Each of the 25 rows ends in a newline, even an empty one: four are spelled out and 21 follow.
  std::string expected = "\n  Hello\n\n\u2554 \u2550\n" + std::string(21, '\n');
  EXPECT_EQ(text, expected);
  EXPECT_EQ(PlainText(page.View(), false), "\n  Hello\n\n+ =\n" + std::string(21, '\n'));
}

}  // namespace
}  // namespace pc::term
