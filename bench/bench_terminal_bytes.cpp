// Bytes the terminal host sends for three typical frames, against ncursesw drawing the
// same cells in the same colours for the same TERM, side by side in one run:
//   1. the first draw of a framed, shaded screen with coloured labels,
//   2. one row of 40 characters changed,
//   3. everything redrawn to a 14-row banner of block letters on shade rows.
// Beside them, the shorter of the two ways the renderer picks from by an estimate.
// Usage: bench_terminal_bytes [TERM] (default xterm-256color).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "console/console.h"
#include "console/screen.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "terminal/render.h"

namespace {

using Frame = std::vector<std::uint8_t>;

Frame Snapshot() {
  const std::uint8_t* s = pc::View().Screen;
  return Frame(s, s + pc::kScreenBytes);
}

// The frames, drawn with the console's own primitives on the test host.
std::vector<Frame> MakeFrames() {
  using namespace console;
  pc::TestHost host;
  std::vector<Frame> frames;
  TextAttr = 0x17;  // light grey on blue
  FillPattern(kCyan);
  SetTextColour(15);
  DrawBox(1, 1, 80, 25, Str("Backup settings"));
  const char* labels[] = {"Shelvus directory",
                          "Backup directory",
                          "Archive name",
                          "Format",
                          "Catalog files",
                          "SHELVUS.INI",
                          "SHELVUS.CAT",
                          "PRINTERS.DEF",
                          "Macros",
                          "Log files",
                          "Profiles",
                          "Timers"};
  for (int i = 0; i < 12; ++i) {
    std::int16_t y = static_cast<std::int16_t>(3 + i * 2 - (i > 5 ? 1 : 0));
    FastWrite(3, y, 14, 1, Str(labels[i]));
    FastWrite(22, y, 15, 0, Str(i < 4 ? "C:\\SHELVUS\\DATA        " : "ON   every 3 runs"));
  }
  FastWrite(3, 24, 11, 1, Str(" F10 save   Esc leave   Tab next "));
  frames.push_back(Snapshot());

  FastWrite(22, 9, 15, 0, Str("D:\\ARCHIVES\\SHELVUS\\BACKUP\\2024\\MONTHLY."));
  frames.push_back(Snapshot());

  // The banner: shade rows with block letters, the rest of the screen blank.
  TextAttr = 0x07;
  ClearScreen();
  SetTextColour(kDarkGrey);
  for (std::uint8_t y = 1; y <= 14; ++y) RepeatChar(kLightShade, 1, y, 80);
  const char* letters[5] = {"#  # #### #### ##### ####  ###  #   #  ###",
                            "# #  #    #      #   #   # #   # #   # #   #",
                            "##   ###  ####   #   ####  #   # #   # #####",
                            "# #  #       #   #   #  #  #   #  # #  #   #",
                            "#  # #### ####   #   #   #  ###    #   #   #"};
  for (int r = 0; r < 5; ++r) {
    std::string row = letters[r];
    for (std::size_t c = 0; c < row.size(); ++c)
      if (row[c] == '#')
        FastWrite(static_cast<std::int16_t>(16 + c), static_cast<std::int16_t>(4 + r), 14, 0,
                  Str("\xDB"));
  }
  FastWrite(26, 11, 15, 0, Str("  Backing up catalog files  "));
  frames.push_back(Snapshot());
  return frames;
}

// Bytes of each frame as the host sends them, and for the frames after the first the
// shorter of the two ways Render picks from (changed cells only, or clear and draw),
// both rendered, to show what picking by an estimate costs.
struct OurFrame {
  std::size_t Sent, Shorter;
};

std::vector<OurFrame> OurBytes(const std::vector<Frame>& frames, const char* termName) {
  pc::term::Caps caps = pc::term::CapsFor(termName, true);
  pc::term::ColourMode mode = pc::term::ColourModeFor(termName, caps.Colours, nullptr, nullptr);
  pc::term::Shown shown;
  pc::term::Forget(shown);
  std::vector<OurFrame> sizes;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    pc::MachineView view{frames[i].data(), 0, 0, pc::kDefaultCursorShape | pc::kCursorHidden};
    std::string changes, cleared;
    pc::term::Shown viaChanges = shown, viaCleared = shown;
    pc::term::RenderChanges(view, caps, mode, viaChanges, changes);
    pc::term::RenderCleared(view, caps, mode, viaCleared, cleared);
    std::string out;
    pc::term::Render(view, caps, mode, i == 0, shown, out);
    sizes.push_back({out.size(), i == 0 ? out.size() : std::min(changes.size(), cleared.size())});
  }
  return sizes;
}

std::size_t Drain(int fd) {
  std::size_t total = 0;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
  return total;
}

constexpr short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::vector<std::size_t> CursesBytes(const std::vector<Frame>& frames, const char* termName,
                                     std::size_t& startUp) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  FILE* out = fdopen(pipeFds[1], "w");
  FILE* in = std::fopen("/dev/null", "r");
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  SCREEN* screen = newterm(termName, out, in);
  if (screen == nullptr) return {};
  set_term(screen);
  start_color();
  curs_set(0);
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg)
      init_pair(static_cast<short>(1 + bg * 16 + fg),
                static_cast<short>(kCurses[fg & 7] + (fg & 8)), kCurses[bg]);
  refresh();
  std::fflush(out);
  startUp = Drain(pipeFds[0]);
  std::vector<std::size_t> sizes;
  for (const Frame& f : frames) {
    for (int r = 0; r < pc::kRows; ++r)
      for (int c = 0; c < pc::kColumns; ++c) {
        std::uint8_t ch = f[(r * pc::kColumns + c) * 2], attr = f[(r * pc::kColumns + c) * 2 + 1];
        wchar_t wc[2] = {ch == 0 ? L' ' : static_cast<wchar_t>(pc::kCp437ToUnicode[ch]), 0};
        cchar_t cc;
        short pair = static_cast<short>(1 + (attr >> 4 & 7) * 16 + (attr & 15));
        setcchar(&cc, wc, (attr & 0x80) ? A_BLINK : A_NORMAL, pair, nullptr);
        mvadd_wch(r, c, &cc);
      }
    refresh();
    std::fflush(out);
    sizes.push_back(Drain(pipeFds[0]));
  }
  endwin();
  std::fflush(out);
  Drain(pipeFds[0]);
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  close(pipeFds[0]);
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* termName = argc > 1 ? argv[1] : "xterm-256color";
  std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<Frame> frames = MakeFrames();
  std::vector<OurFrame> ours = OurBytes(frames, termName);
  std::size_t startUp = 0;
  std::vector<std::size_t> theirs = CursesBytes(frames, termName, startUp);
  const char* names[] = {"first draw, framed shaded screen", "one 40-character row",
                         "redraw to a 14-row banner"};
  std::printf("TERM=%s, bytes written per frame\n", termName);
  std::printf("%-34s %10s %10s %8s %14s\n", "frame", "kestrova", "ncursesw", "ratio",
              "shorter way");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::size_t t = i < theirs.size() ? theirs[i] : 0;
    std::printf("%-34s %10zu %10zu %8.2f %14zu%s\n", names[i], ours[i].Sent, t,
                t ? static_cast<double>(ours[i].Sent) / static_cast<double>(t) : 0.0,
                ours[i].Shorter, ours[i].Sent <= t ? "" : "  (more than ncursesw)");
  }
  std::printf(
      "(ncursesw start-up before the first frame: %zu bytes, not counted;\n"
      " shorter way: the shorter of sending the changes and clearing first)\n",
      startUp);
}
