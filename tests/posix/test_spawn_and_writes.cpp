// The ground floor's process and descriptor pieces: what a started child inherits, whole
// writes through a pipe that fills, and a descriptor that closes with its owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/scratch_dir.h"
#include "posix/fd.h"
#include "posix/spawn.h"
#include "posix/write_all.h"

namespace {

// Runs "sh -c Script" with Options; its exit status.
int RunShell(const std::string& script, const posix::SpawnOptions& options) {
  std::vector<std::string> words{"/bin/sh", "-c", script};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = posix::Spawn("/bin/sh", argv.data(), environ, options, pid);
  EXPECT_EQ(error, 0);
  if (error != 0) return -1;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the signal mask on the line Field of a /proc status holds Signal.
bool Has(const std::string& status, const std::string& field, int signal) {
  std::size_t at = status.find(field + ":\t");
  if (at == std::string::npos) return true;  // no line: not shown to be clear
  unsigned long long mask = std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
  return (mask >> (signal - 1)) & 1;
}

TEST(Spawn, ChildStartsWithDefaultSignalsNoneHeldAndOnlyItsOwnDescriptors) {
  fixture::ScratchDir dir;
  std::string out = dir.Path + "/out";
  // This process ignores SIGINT and holds SIGTERM, and has a descriptor open beyond 2.
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &oldMask);
  posix::Fd extra(open("/dev/null", O_RDONLY));  // not close-on-exec
  ASSERT_TRUE(extra.Valid());

  posix::SpawnOptions options;
  options.OutputPath = out;
  options.CloseOthers = true;
  // SigIgn and SigBlk of the child itself, and whether the extra descriptor reached it.
  std::string script = "grep -E '^Sig(Ign|Blk)' /proc/self/status; [ -e /proc/self/fd/" +
                       std::to_string(extra.Get()) + " ] && echo leaked; exit 3";
  int status = RunShell(script, options);
  sigaction(SIGINT, &old, nullptr);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);

  EXPECT_EQ(status, 3);
  std::string got = ReadFile(out);
  EXPECT_FALSE(Has(got, "SigIgn", SIGINT)) << got;
  EXPECT_FALSE(Has(got, "SigBlk", SIGTERM)) << got;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  EXPECT_EQ(got.find("leaked"), std::string::npos) << got;
#endif
}

TEST(Spawn, OutputDescriptorTakesStdoutAndStderrAndCwdIsWhereItStarts) {
  fixture::ScratchDir dir;
  posix::Fd out(open((dir.Path + "/both").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(out.Valid());
  posix::SpawnOptions options;
  options.Output = out.Get();
  options.Cwd = dir.Path;
  EXPECT_EQ(RunShell("pwd; echo to-stderr >&2", options), 0);
  EXPECT_EQ(ReadFile(dir.Path + "/both"), dir.Path + "\nto-stderr\n");
}

TEST(Spawn, AProgramThatCannotStartGivesItsErrno) {
  char name[] = "/nonexistent/program";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix::Spawn(name, argv, environ, {}, pid), ENOENT);
}

TEST(WriteAll, EveryByteThroughAPipeThatFills) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  posix::Fd reader(fds[0]), writer(fds[1]);
  ASSERT_EQ(fcntl(writer.Get(), F_SETFL, O_NONBLOCK), 0);
  // Four times what the pipe holds: the writer waits for room again and again.
  std::string bytes(4 * fcntl(writer.Get(), F_GETPIPE_SZ), 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 997) bytes[i] = static_cast<char>(i % 251);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writer.Reset();
    std::string got;
    char chunk[4096];
    ssize_t n;
    while ((n = read(reader.Get(), chunk, sizeof chunk)) > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
      usleep(1000);
    }
    _exit(got == bytes ? 0 : 1);
  }
  reader.Reset();
  EXPECT_EQ(posix::WriteAll(writer.Get(), bytes), 0);
  writer.Reset();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got other bytes";
}

TEST(WriteAll, GivesUpWhenToldAndReportsWhatFailed) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  posix::Fd reader(fds[0]), writer(fds[1]);
  std::string more(2 * fcntl(writer.Get(), F_GETPIPE_SZ), 'x');
  // Nobody reads: the wait is refused at once.
  EXPECT_EQ(posix::WriteAll(writer.Get(), more, [](int) { return false; }), EAGAIN);
  // Nobody can read any more.
  reader.Reset();
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(posix::WriteAll(writer.Get(), "y"), EPIPE);
  signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(posix::WriteAll(-1, "y"), EBADF);
  EXPECT_EQ(posix::WriteAll(-1, ""), 0);  // nothing to write is no failure
}

TEST(Fd, ClosesWithItsOwnerAndOnceOnly) {
  int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    posix::Fd a(raw);
    posix::Fd b(std::move(a));
    EXPECT_FALSE(a.Valid());
    EXPECT_EQ(b.Get(), raw);
  }
  EXPECT_EQ(fcntl(raw, F_GETFD), -1) << "still open after its owner went";
  posix::Fd c(open("/dev/null", O_RDONLY | O_CLOEXEC));
  int given = c.Release();
  EXPECT_FALSE(c.Valid());
  EXPECT_NE(fcntl(given, F_GETFD), -1) << "a released descriptor is the caller's";
  posix::Fd d(given);
  EXPECT_EQ(d.Close(), 0);
  EXPECT_EQ(d.Close(), 0);  // nothing more to close
  posix::Fd bad(1000000);
  EXPECT_EQ(bad.Close(), EBADF);
}

}  // namespace
