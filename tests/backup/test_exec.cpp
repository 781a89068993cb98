// Starting the command interpreter: how the argument line reaches the child, what the
// child inherits, and how this process waits for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/scratch_dir.h"
#include "platform/pc.h"
#include "platform/test_host.h"

namespace {

const std::string kFixtures = std::string(KESTROVA_SOURCE_DIR) + "/tests/fixtures";
const std::string kRecorder = kFixtures + "/record-interpreter.sh";
const std::string kReporter = kFixtures + "/child-report.sh";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The order in which the host is told about the child, and whether the child had run.
class OrderHost : public pc::TestHost {
 public:
  void Present() override { events += "present "; }
  void ChildStarting() override {
    events += ReadFile(watched).empty() ? "starting " : "starting-late ";
  }
  void ChildEnded() override { events += ReadFile(watched).empty() ? "ended-early " : "ended "; }
  std::string events, watched;
};

class ChildStart : public testing::Test {
 protected:
  void SetUp() override {
    out_ = dir_ + "/out";
    host_.watched = out_;
    setenv("KESTROVA_RECORD", out_.c_str(), 1);
    setenv("KESTROVA_REPORT", out_.c_str(), 1);
    for (const char* v : {"KESTROVA_FAIL_ON", "KESTROVA_FAIL_HOW", "KESTROVA_STATUS",
                          "KESTROVA_SLEEP", "KESTROVA_CHECK_FDS"})
      unsetenv(v);
  }
  void TearDown() override { EXPECT_TRUE(scratch_.Remove()); }
  std::string Output() {
    std::string text = ReadFile(out_);
    std::remove(out_.c_str());
    return text;
  }

  OrderHost host_;
  fixture::ScratchDir scratch_{"kestrova-exec-test"};
  const std::string& dir_ = scratch_.Path;
  std::string out_;
};

TEST_F(ChildStart, ArgumentLineSplitAtBlanksWithoutQuoting) {
  struct WordsCase {
    std::string line, words;
  } cases[] = {
      {"/c pkzip -u G:\\BackUp\\Kestro C:\\Shelvus\\*.dta",
       "[/c][pkzip][-u][G:\\BackUp\\Kestro][C:\\Shelvus\\*.dta]\n"},
      {"   /c  a \t b   ", "[/c][a][b]\n"},
      {"", "\n"},
      {"\"a b\" 'c d'", "[\"a][b\"]['c][d']\n"},
      {"$(touch x);|&`y` >z", "[$(touch][x);|&`y`][>z]\n"},
      // Code page 437 out as UTF-8: u-umlaut, full block, light shade.
      {"\x81"
       "ber \xDB\xB0",
       "[\xC3\xBC"
       "ber][\xE2\x96\x88\xE2\x96\x91]\n"},
      // No cut at 126 characters.
      {"/c " + std::string(300, 'x'), "[/c][" + std::string(300, 'x') + "]\n"},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.line);
    pc::ChildResult r = pc::Exec(kRecorder, c.line);
    EXPECT_EQ(r.Outcome, pc::ChildOutcome::Exited);
    EXPECT_EQ(Output(), c.words);
  }
  EXPECT_NE(access((dir_ + "/x").c_str(), F_OK), 0);  // nothing ran a shell
}

TEST_F(ChildStart, Outcomes) {
  const std::string plainFile = dir_ + "/plain";
  std::ofstream(plainFile) << "not a program\n";
  chmod(plainFile.c_str(), 0755);
  using enum pc::ChildOutcome;
  struct OutcomeCase {
    std::string path, status, how;
    pc::ChildResult want;
  } cases[] = {
      {kRecorder, "0", "", {Exited, 0}},
      {kRecorder, "7", "", {Exited, 7}},
      {kRecorder, "0", "kill", {Signalled, SIGKILL}},
      // Not started: the DOS error code of the start.
      {dir_ + "/missing", "0", "", {NotStarted, 2}},
      {plainFile + "/below", "0", "", {NotStarted, 3}},
      {dir_, "0", "", {NotStarted, 5}},
      {plainFile, "0", "", {NotStarted, 11}},
      {"", "0", "", {NotStarted, 2}},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.path + " " + c.status + " " + c.how);
    setenv("KESTROVA_STATUS", c.status.c_str(), 1);
    if (c.how.empty()) {
      unsetenv("KESTROVA_FAIL_ON");
    } else {
      setenv("KESTROVA_FAIL_ON", ".", 1);
      setenv("KESTROVA_FAIL_HOW", c.how.c_str(), 1);
    }
    pc::ChildResult r = pc::Exec(c.path, "/c x");
    EXPECT_EQ(r.Outcome, c.want.Outcome);
    EXPECT_EQ(r.Status, c.want.Status);
  }
}

TEST_F(ChildStart, HostHandsTheTerminalOverAroundTheChild) {
  pc::Exec(kRecorder, "/c x");
  EXPECT_EQ(host_.events, "present starting ended ");
}

// Whatever this process ignores, blocks or keeps open, the child starts clean.
TEST_F(ChildStart, ChildGetsDefaultSignalsAndNoDescriptorOfOurs) {
  struct sigaction oldTerm, oldHup, oldPipe;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &oldTerm);
  sigaction(SIGHUP, &ignore, &oldHup);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t usr1, oldMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &oldMask);
  int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  setenv("KESTROVA_CHECK_FDS", std::to_string(leaked).c_str(), 1);

  pc::ChildResult r = pc::Exec(kReporter, "");

  close(leaked);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  EXPECT_EQ(r.Outcome, pc::ChildOutcome::Exited);
  std::string report = Output();
  EXPECT_NE(report.find("SigBlk:\t0000000000000000\n"), std::string::npos) << report;
  EXPECT_NE(report.find("fd " + std::to_string(leaked) + " closed\n"), std::string::npos) << report;
  // Ignored signals: none of the standard or real-time ones. (The C library may keep its
  // own internal signals, between the two, as it likes.)
  std::size_t at = report.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos) << report;
  unsigned long long ignored = std::stoull(report.substr(at + 8, 16), nullptr, 16);
  for (int sig = 1; sig < 32; ++sig) EXPECT_FALSE(ignored >> (sig - 1) & 1) << "signal " << sig;
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    EXPECT_FALSE(ignored >> (sig - 1) & 1) << "signal " << sig;
}

volatile sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

TEST_F(ChildStart, WaitSurvivesInterruptingSignals) {
  struct sigaction old;
  struct sigaction count = {};
  count.sa_handler = CountAlarm;  // no SA_RESTART: waitpid is interrupted
  sigaction(SIGALRM, &count, &old);
  itimerval every10ms{{0, 10000}, {0, 10000}}, off{};
  alarms = 0;
  setitimer(ITIMER_REAL, &every10ms, nullptr);
  setenv("KESTROVA_SLEEP", "0.3", 1);
  setenv("KESTROVA_STATUS", "7", 1);
  pc::ChildResult r = pc::Exec(kReporter, "");
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_GT(alarms, 1);
  EXPECT_EQ(r.Outcome, pc::ChildOutcome::Exited);
  EXPECT_EQ(r.Status, 7);
}

void OwnHandler(int) {}

bool SameHandler(int sig, void (*handler)(int)) {
  struct sigaction now;
  sigaction(sig, nullptr, &now);
  return now.sa_handler == handler;
}

// A Ctrl-C or Ctrl-\ from the terminal reaches this process too while it waits: it
// survives both, remembers the Ctrl-C as a Ctrl-Break, and puts its own handlers back
// (Ctrl-Z's among them, which is the default while waiting).
TEST_F(ChildStart, CtrlCWhileWaitingBecomesABreak) {
  struct sigaction oldInt, oldQuit, oldStop;
  struct sigaction own = {};
  own.sa_handler = OwnHandler;
  sigaction(SIGINT, &own, &oldInt);
  sigaction(SIGQUIT, &own, &oldQuit);
  sigaction(SIGTSTP, &own, &oldStop);
  setenv("KESTROVA_FAIL_ON", ".", 1);
  struct HowCase {
    const char* how;
    bool breakAfter;
  } cases[] = {{"quit", false}, {"interrupt", true}};
  for (const HowCase& c : cases) {
    SCOPED_TRACE(c.how);
    pc::ClearBreak();
    setenv("KESTROVA_FAIL_HOW", c.how, 1);
    pc::ChildResult r = pc::Exec(kRecorder, "/c x");
    EXPECT_NE(r.Outcome, pc::ChildOutcome::NotStarted);
    EXPECT_EQ(pc::BreakPending(), c.breakAfter);
    EXPECT_TRUE(SameHandler(SIGINT, OwnHandler));
    EXPECT_TRUE(SameHandler(SIGQUIT, OwnHandler));
    EXPECT_TRUE(SameHandler(SIGTSTP, OwnHandler));
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGCHLD));
  }
  pc::ClearBreak();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGTSTP, &oldStop, nullptr);
}

}  // namespace
