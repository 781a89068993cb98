#include "terminal/signals.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "terminal/render.h"

namespace pc::term {
namespace {

volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gEndSignal = 0;
volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gResized = 0;

// What a fatal signal's handler needs, prepared outside it. The leave bytes are kept
// twice, so the handler always finds one whole copy while the other is written.
int gTty = -1;
termios gFound;
volatile sig_atomic_t gRaw = 0;
volatile sig_atomic_t gDrawing = 0;
char gLeave[2][kMaxLeaveBytes];
volatile sig_atomic_t gLeaveLength[2] = {0, 0};
volatile sig_atomic_t gLeaveCurrent = 0;

constexpr int kFlagSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnSignal(int sig) {
  switch (sig) {
    case SIGINT:
      gBreak = 1;
      break;
    case SIGTSTP:
      gStop = 1;
      break;
    case SIGCONT:
      gContinued = 1;
      break;
    case SIGWINCH:
      gResized = 1;
      break;
    default:
      gEndSignal = sig;
  }
}

// A handler rather than SIG_IGN, so child programs start with the default again:
// writes to a closed pipe fail with EPIPE here instead of ending the program.
void OnBrokenPipe(int) {}

// Async-signal-safe only: write, tcsetattr, sigprocmask, raise. The screen is left
// first, then the modes go back: the reverse of the take-over.
void OnFatal(int sig) {
  int saved = errno;
  if (gDrawing && gTty >= 0) {
    int which = gLeaveCurrent;
    ssize_t ignored = write(gTty, gLeave[which], gLeaveLength[which]);
    (void)ignored;
  }
  if (gRaw && gTty >= 0) SetTerminal(gTty, gFound);
  errno = saved;
  raise(sig);  // the handler was reset to the default: the signal does its usual end
}

void NoteSignal(int sig) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // poll and sleeps are interrupted all the same
  sa.sa_handler = OnSignal;
  sigaction(sig, &sa, nullptr);
}

sigset_t FlagSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kFlagSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void InstallSignals() {
  static char altStack[1 << 16];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);

  for (int sig : kFlagSignals) NoteSignal(sig);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnBrokenPipe;
  sigaction(SIGPIPE, &sa, nullptr);
  sa.sa_handler = OnFatal;
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

Signals TakeSignals() {
  Signals s{gBreak != 0, gStop != 0, gContinued != 0, gResized != 0, gEndSignal};
  if (s.Break) gBreak = 0;
  if (s.Stop) gStop = 0;
  if (s.Continued) gContinued = 0;
  if (s.Resized) gResized = 0;
  return s;
}

bool SignalNoted() { return gBreak || gEndSignal || gStop || gContinued || gResized; }

bool Ending() { return gEndSignal != 0; }

int EndSignal() { return gEndSignal; }

void ForgetContinued() { gContinued = 0; }

const sigset_t& NotedSignals() {
  static const sigset_t set = FlagSet();
  return set;
}

void StopProcess() {
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  NoteSignal(SIGTSTP);
  gContinued = 0;
}

void SetTerminal(int fd, const termios& settings) {
  // A process that is in the background when it gives the terminal back must not be
  // stopped for it; blocking SIGTTOU lets the change through.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  while (tcsetattr(fd, TCSANOW, &settings) == -1 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void PrepareFatalExit(int fd, const termios& found) {
  gTty = fd;
  gFound = found;
}

void NoteRaw(bool raw) { gRaw = raw; }

void PrepareLeaveBytes(const char* bytes, int length) {
  int next = 1 - gLeaveCurrent;
  std::memcpy(gLeave[next], bytes, static_cast<std::size_t>(length));
  gLeaveLength[next] = length;
  gLeaveCurrent = next;
  gDrawing = 1;
}

void ForgetLeaveBytes() { gDrawing = 0; }

}  // namespace pc::term
