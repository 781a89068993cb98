// The terminal host on a pseudo-terminal whose other end goes away while the program
// draws: the program must end at once with the device write fault, reported on
// standard error, and never hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TerminalHost, TerminalGoneEndsWithWriteFault) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  winsize ws{25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &ws);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  std::string demo = std::string(KESTROVA_BINARY_DIR) + "/drawdemo";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(master);
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) _exit(90);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(err[1], 2);
    close(err[0]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(demo.c_str(), demo.c_str(), "--ticks", "100", static_cast<char*>(nullptr));
    _exit(91);
  }
  close(err[1]);
  // Wait for the first screen, then take the terminal away.
  std::string shown;
  for (int i = 0; i < 100 && shown.find("Tick") == std::string::npos; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[8192];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) shown.append(buf, n);
    }
  }
  EXPECT_NE(shown.find("Tick"), std::string::npos);
  close(master);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 100 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) usleep(50000);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program hung on a terminal that is gone";
  }
  std::string message;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) message.append(buf, n);
  close(err[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 160);
  EXPECT_EQ(message, "Runtime error 160 at 0000:0000.\n");
}

}  // namespace
