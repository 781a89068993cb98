// The terminal host on a pseudo-terminal: raw while it runs and cooked after, the
// normal screen, one bell for a tone; and when the terminal goes away while the program
// draws, an immediate end with the device write fault reported on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Drawdemo with a pseudo-terminal as standard input and output, standard error into
// a pipe.
struct Demo {
  int Master = -1, Err = -1;
  pid_t Pid = -1;
};

Demo StartDemo(std::initializer_list<const char*> args) {
  Demo d;
  d.Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (d.Master < 0 || grantpt(d.Master) != 0 || unlockpt(d.Master) != 0) return d;
  std::string slave = ptsname(d.Master);
  winsize ws{25, 80, 0, 0};
  ioctl(d.Master, TIOCSWINSZ, &ws);
  int err[2];
  if (pipe(err) != 0) return d;
  std::string demo = std::string(KESTROVA_BINARY_DIR) + "/drawdemo";
  std::vector<char*> argv{demo.data()};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  d.Pid = fork();
  if (d.Pid == 0) {
    close(d.Master);
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) _exit(90);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(err[1], 2);
    close(err[0]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execv(demo.c_str(), argv.data());
    _exit(91);
  }
  close(err[1]);
  d.Err = err[0];
  return d;
}

// What the terminal received until Text shows up (at most 5 seconds).
std::string ReadUntil(int master, const std::string& text) {
  std::string shown;
  for (int i = 0; i < 50 && shown.find(text) == std::string::npos; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[8192];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) shown.append(buf, n);
    }
  }
  return shown;
}

// The exit status, or -1 when the program did not end within 5 seconds (then it is
// killed).
int WaitEnd(pid_t pid, int& status) {
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return 0;
    usleep(50000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
  close(fd);
  return text;
}

TEST(TerminalHost, TerminalGoneEndsWithWriteFault) {
  Demo d = StartDemo({"--ticks", "100"});
  ASSERT_GT(d.Pid, 0);
  EXPECT_NE(ReadUntil(d.Master, "Tick").find("Tick"), std::string::npos);
  close(d.Master);  // the terminal goes away while the program still draws
  int status = 0;
  ASSERT_EQ(WaitEnd(d.Pid, status), 0) << "the program hung on a terminal that is gone";
  std::string message = ReadAll(d.Err);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 160);
  EXPECT_EQ(message, "Runtime error 160 at 0000:0000.\n");
}

TEST(TerminalHost, NormalScreenOneBellGivenBack) {
  Demo d = StartDemo({"--beep"});
  ASSERT_GT(d.Pid, 0);
  std::string shown = ReadUntil(d.Master, "Press a key");
  ASSERT_NE(shown.find("Press a key"), std::string::npos);
  EXPECT_EQ(shown.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\a'), 1) << "one bell for one tone";
  // An xterm is asked for Esc-prefixed Alt (its setting saved first) and modifier
  // reports, and both are given back at the end.
  EXPECT_EQ(shown.rfind("\x1b[?1036s\x1b[?1036h\x1b[>4;1m", 0), 0u) << "key modes first";
  termios raw{};
  tcgetattr(d.Master, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "raw while the program runs";
  // Ctrl-C stays a signal key (the break), Ctrl-Z suspends; Ctrl-\ is a plain key.
  EXPECT_EQ(raw.c_cc[VINTR], 3);
  EXPECT_EQ(raw.c_cc[VSUSP], 26);
  EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
  ASSERT_EQ(write(d.Master, "x", 1), 1);
  int status = 0;
  std::string rest = ReadUntil(d.Master, "\x1b[?25h");
  ASSERT_EQ(WaitEnd(d.Pid, status), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  termios after{};
  tcgetattr(d.Master, &after);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), unsigned(ICANON | ECHO | ISIG))
      << "cooked again";
  EXPECT_NE(rest.find("\x1b[0m"), std::string::npos) << "attributes reset at the end";
  EXPECT_NE(rest.find("\x1b[?7h"), std::string::npos) << "automatic margins back on";
  EXPECT_NE(rest.find("\x1b[>4m\x1b[?1036l\x1b[?1036r"), std::string::npos) << "key modes back";
  close(d.Master);
  ReadAll(d.Err);
}

}  // namespace
