// Draws with the console services and screen primitives on the real host, then waits
// for a key: the end-to-end tests read the result back from a terminal.
//
//   drawdemo [--hide-cursor] [--ticks N] [--beep] [--child ARGLINE] [--linger MS] [--crash]
//            [--wait-available] [--hello] [--own-screen]
//
// Screen (columns and rows from 1): the shade in dark grey, a white double frame round
// the whole screen titled "Draw demo"; rows 4-11 the 16 foreground colours (two hex
// digits each, at columns 5+4k) on background 0-7; row 13 "BLINK" blinking yellow on
// black from column 5, row 14 "Blinking line" through the console; rows 15-22 all 256
// characters, 32 a row from column 5, white on blue; row 23 the prompt "Press a key".
// --wait-available waits until a key is available without reading it; --hello draws
// only "Hello" at column 3 of row 2 on a cleared screen instead; --own-screen asks for a
// page of its own first (and never ends it: the page goes at the end). After the key: --child runs
// /bin/sh with ARGLINE, --linger pauses, --crash raises SIGSEGV; then "Key NNN" is shown on row 24
// ("Key 0 scan NNN" for an extended key) and the program ends with exit code 0.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/screen.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "shell/messages.h"
#include "terminal/start.h"

namespace {

void Draw() {
  using namespace console;
  FillPattern(kDarkGrey);
  SetTextColour(15);
  DrawBox(1, 1, 80, 25, Str("Draw demo"));
  const char* hex = "0123456789ABCDEF";
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) {
      char label[2] = {hex[bg], hex[fg]};
      FastWrite(static_cast<std::int16_t>(3 + 4 * fg), static_cast<std::int16_t>(4 + bg), fg, bg,
                Str(std::string_view(label, 2)));
    }
  FastWrite(3, 13, 14, 8, Str("BLINK"));
  SetTextColour(kBlinkingYellow);
  WriteAt(5, 14, Str("Blinking line"));
  for (int row = 0; row < 8; ++row) {
    char chars[32];
    for (int i = 0; i < 32; ++i) chars[i] = static_cast<char>(row * 32 + i);
    FastWrite(3, static_cast<std::int16_t>(15 + row), 15, 1, Str(std::string_view(chars, 32)));
  }
  SetTextColour(kYellow);
  WriteAt(5, 23, Str("Press a key"));
}

void ShowNumber(int row, const char* label, int value) {
  console::SetTextColour(console::kLightGrey);
  console::WriteAt(5, static_cast<std::uint8_t>(row), Str(label));
  console::WriteNumber(static_cast<std::int16_t>(value));
}

}  // namespace

int main(int argc, char** argv) {
  pc::StartHost();
  shell::InstallEndings();  // Ctrl-Break ends it as it ends the program
  console::InitConsole();
  console::InitScreen();
  bool hide = false, crash = false, beep = false, available = false, hello = false, own = false;
  int ticks = 0, linger = 0;
  const char* child = nullptr;
  for (int i = 1; i < argc; ++i) {
    bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--hide-cursor") == 0) hide = true;
    if (std::strcmp(argv[i], "--crash") == 0) crash = true;
    if (std::strcmp(argv[i], "--beep") == 0) beep = true;
    if (std::strcmp(argv[i], "--wait-available") == 0) available = true;
    if (std::strcmp(argv[i], "--hello") == 0) hello = true;
    if (std::strcmp(argv[i], "--own-screen") == 0) own = true;
    if (std::strcmp(argv[i], "--ticks") == 0 && more) ticks = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--linger") == 0 && more) linger = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--child") == 0 && more) child = argv[++i];
  }
  if (own) pc::OwnScreen(true);
  if (hello) {
    console::ClearScreen();
    console::WriteAt(3, 2, Str("Hello   "));
  } else {
    Draw();
  }
  if (hide) console::HideCursor();
  if (beep) console::WriteChar('\a');
  for (int t = 1; t <= ticks; ++t) {
    ShowNumber(24, "Tick ", t);
    console::Pause(100);
  }
  if (!hello) console::MoveCursor(17, 23);
  if (available) {
    while (!console::KeyWaiting()) {
    }
    pc::Exit(0);
  }
  int key = static_cast<std::uint8_t>(console::ReadChar());
  int scan = key == 0 ? static_cast<std::uint8_t>(console::ReadChar()) : -1;
  if (linger > 0) console::Pause(static_cast<std::uint16_t>(linger));
  if (child != nullptr) pc::Exec("/bin/sh", child);
  if (crash) std::raise(SIGSEGV);
  ShowNumber(24, "Key ", key);
  if (scan >= 0) {
    console::WriteText(" scan ");
    console::WriteNumber(static_cast<std::int16_t>(scan));
  }
  pc::Exit(0);
}
