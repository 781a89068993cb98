// The 16 PC colours as the terminal renderer draws them on this terminal, for
// bench_colours.sh to photograph: row N + 1 is colour N, full blocks across the row,
// in the colour mode the terminal's TERM, terminfo, COLORTERM and NO_COLOR give, or in
// 16 colours with a second argument "16" (the terminal's own palette, for comparison).
// Prints the mode's name to the file given, then waits until it is killed or a key is
// typed.
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host.h"
#include "terminal/colours.h"
#include "terminal/render.h"

int main(int argc, char** argv) {
  using namespace pc::term;
  const char* term = std::getenv("TERM");
  int err = 0;
  int colours = term != nullptr && setupterm(term, 1, &err) == 0 ? tigetnum("colors") : -1;
  ColourMode mode = ColourModeFor(term, colours, std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
  if (argc > 2 && std::string(argv[2]) == "16") mode = ColourMode::kSixteen;
  static const char* const kNames[] = {"mono", "8", "16", "256", "true colour"};
  if (argc > 1) {
    if (FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%s\n", kNames[static_cast<int>(mode)]);
      std::fclose(f);
    }
  }
  std::vector<std::uint8_t> page(pc::kScreenBytes);
  for (int i = 0; i < pc::kScreenBytes; i += 2) page[i] = ' ', page[i + 1] = 0x07;
  for (int c = 0; c < 16; ++c)
    for (int x = 0; x < pc::kColumns; ++x) {
      page[((c + 1) * pc::kColumns + x) * 2] = 0xDB;  // full block
      page[((c + 1) * pc::kColumns + x) * 2 + 1] = static_cast<std::uint8_t>(c);
    }
  Caps caps = SafeDefaultCaps();
  Shown shown;
  Forget(shown);
  std::string out;
  pc::MachineView view{page.data(), 0, 0, pc::kDefaultCursorShape | pc::kCursorHidden};
  Render(view, caps, mode, true, shown, out);
  termios saved{}, raw{};
  tcgetattr(0, &saved);
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  if (write(1, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return 1;
  char key;
  (void)!read(0, &key, 1);
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
