// The baseline for the status screen's benchmark: a minimal C++ program that puts the
// terminal into raw mode, waits for a key without reading it, and ends.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <ios>

int main() {
  // Keeps the C++ standard library linked in, as in the program measured against this.
  std::ios_base::sync_with_stdio(true);
  termios saved{};
  bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios t = saved;
    cfmakeraw(&t);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  pollfd in{STDIN_FILENO, POLLIN, 0};
  while (poll(&in, 1, -1) < 0) {
  }
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
