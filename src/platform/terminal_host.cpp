// The real program's host. With standard output a terminal it shows the emulated
// screen there (terminal_render.h); otherwise it writes the final screen as plain text
// at exit. Keys come from standard input in both cases, through the key decoder, with
// the terminal in raw mode when standard input is one.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/key_decoder.h"
#include "platform/pc.h"
#include "platform/terminal_render.h"

namespace pc {
namespace {

// ---- signals -------------------------------------------------------------------------

// The handlers only note what happened; the host acts on it at its next wait or
// presentation. The fatal ones cannot wait and restore the terminal themselves.
volatile sig_atomic_t gBreak = 0;      // SIGINT
volatile sig_atomic_t gEndSignal = 0;  // SIGTERM, SIGHUP, SIGQUIT: its number
volatile sig_atomic_t gStop = 0;       // SIGTSTP
volatile sig_atomic_t gContinued = 0;  // SIGCONT
volatile sig_atomic_t gResized = 0;    // SIGWINCH

// What a fatal signal's handler needs, prepared outside it.
int gTty = -1;
termios gSaved;
volatile sig_atomic_t gRaw = 0;      // the terminal is in our raw mode
volatile sig_atomic_t gDrawing = 0;  // the terminal shows our screen
char gLeave[2][term::kMaxLeaveBytes];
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

// Async-signal-safe only: write, tcsetattr, sigprocmask, raise.
void OnFatal(int sig) {
  int saved = errno;
  if (gDrawing && gTty >= 0) {
    int which = gLeaveCurrent;
    ssize_t ignored = write(gTty, gLeave[which], gLeaveLength[which]);
    (void)ignored;
  }
  if (gRaw && gTty >= 0) SetTerminal(gTty, gSaved);
  errno = saved;
  raise(sig);  // the handler was reset to the default: the signal does its usual end
}

void InstallSignals() {
  static char altStack[1 << 16];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // poll and sleeps are interrupted all the same
  sa.sa_handler = OnSignal;
  for (int sig : kFlagSignals) sigaction(sig, &sa, nullptr);
  sa.sa_handler = OnBrokenPipe;
  sigaction(SIGPIPE, &sa, nullptr);
  sa.sa_handler = OnFatal;
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

bool SignalNoted() { return gBreak || gEndSignal || gStop || gContinued || gResized; }

// ---- environment ---------------------------------------------------------------------

bool Utf8Locale() {
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, "C");
    return utf8;
  }
  // The locale is not installed: go by its name.
  const char* vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* var : vars) {
    const char* value = std::getenv(var);
    if (value == nullptr || *value == '\0') continue;
    return std::strstr(value, "UTF-8") || std::strstr(value, "utf8") ||
           std::strstr(value, "UTF8") || std::strstr(value, "utf-8");
  }
  return false;
}

void ReadSize(int fd, term::Caps& caps) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    caps.Columns = ws.ws_col;
    caps.Rows = ws.ws_row;
  } else {
    caps.Columns = kColumns;
    caps.Rows = kRows;
  }
}

// A handle of our own on the terminal that Fd is: its flags (non-blocking) are not
// shared with the shell's descriptors.
int OpenTerminal(int fd) {
  if (const char* path = ttyname(fd)) {
    int own = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (own >= 0) return own;
  }
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void OnKey(std::uint16_t keyWord, void*) {
  // Ctrl-C is this host's Ctrl-Break.
  if ((keyWord & 0xFF) == 3) {
    RaiseBreak();
  } else {
    PushKey(keyWord);
  }
}

// ---- the host ------------------------------------------------------------------------

class PosixHost : public Host {
 public:
  void Start(bool screen) {
    screen_ = screen;
    bool utf8 = Utf8Locale();
    bool keysFromTerminal = isatty(STDIN_FILENO);
    if (screen_) {
      tty_ = OpenTerminal(STDOUT_FILENO);
    } else if (keysFromTerminal) {
      tty_ = OpenTerminal(STDIN_FILENO);
    }
    gTty = tty_;
    // The terminal is raw whenever it is ours, also with keys from a pipe: what is typed
    // on it meanwhile is not echoed over the screen and stays for the shell.
    if (tty_ >= 0 && tcgetattr(tty_, &saved_) == 0) {
      gSaved = saved_;
      rawMode_ = true;
    }
    if (screen_) {
      caps_ = term::CapsFor(std::getenv("TERM"), std::getenv("COLORTERM"), utf8, tty_);
      ReadSize(tty_, caps_);
    }
    utf8_ = utf8;
    decoder_ = keys::NewDecoder(std::getenv("TERM"), utf8);
    TakeTerminal();
  }

  void Present() override {
    HandleSignals();
    if (!screen_ || dead_ || !owned_) return;
    out_.clear();
    if (bell_) out_ += '\a';
    bell_ = false;
    RenderScreen();
    gDrawing = 1;
    PrepareLeave();
    if (!WriteAll(out_)) TerminalFailed();
  }

  bool PollKeys(int timeoutMs) override {
    long long deadline = timeoutMs >= 0 ? NowMs() + timeoutMs : -1;
    sigset_t flagSet, old;
    sigemptyset(&flagSet);
    for (int sig : kFlagSignals) sigaddset(&flagSet, sig);
    for (;;) {
      HandleSignals();
      if (redraw_ && screen_) Present();
      if (KeyQueued()) return true;
      if (inputEnded_) {
        if (timeoutMs >= 0) return true;  // the end of input ends a wait for a key
        Fail("Input ended while waiting for a key; nothing was saved.", 1);
      }
      long long now = NowMs();
      bool waiting = keys::Waiting(*decoder_);
      if (waiting && now >= expireAt_) {
        keys::Expire(*decoder_, OnKey, nullptr);
        continue;
      }
      if (deadline >= 0 && now >= deadline) return KeyQueued();
      long long wait = deadline >= 0 ? deadline - now : -1;
      if (waiting && (wait < 0 || expireAt_ - now < wait)) wait = expireAt_ - now;

      // Signals stay blocked from the look at their flags until the wait starts, so
      // one that comes in between still ends the wait.
      sigprocmask(SIG_BLOCK, &flagSet, &old);
      if (SignalNoted()) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        continue;
      }
      pollfd in{STDIN_FILENO, POLLIN, 0};
      timespec ts{static_cast<time_t>(wait / 1000), static_cast<long>(wait % 1000) * 1000000L};
      int ready = ppoll(&in, 1, wait >= 0 ? &ts : nullptr, &old);
      int pollErr = errno;
      sigprocmask(SIG_SETMASK, &old, nullptr);
      if (ready < 0) {
        if (pollErr == EINTR) continue;
        EndOfInput();
        continue;
      }
      if (ready == 0) continue;
      // A caller that only asks whether a key is there leaves it unread, so it
      // reaches whoever reads the input next (after the program, the shell).
      if (timeoutMs >= 0 && !waiting && (in.revents & POLLIN)) return true;
      if (in.revents & POLLNVAL) {
        EndOfInput();
        continue;
      }
      // One byte at a time, and no more once a key is complete: what follows it stays
      // in the terminal, so a long paste never overflows the key queue and the keys
      // after the one that ends the program reach the shell.
      char byte;
      ssize_t n = read(STDIN_FILENO, &byte, 1);
      if (n > 0) {
        keys::Feed(*decoder_, std::string_view(&byte, 1), OnKey, nullptr);
        if (keys::Waiting(*decoder_)) expireAt_ = NowMs() + keys::kExpireMs;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        EndOfInput();
      }
    }
  }

  void Tone(std::uint16_t hz) override {
    if (hz != 0 && !toneOn_) bell_ = screen_;
    toneOn_ = hz != 0;
  }

  void ChildStarting() override {
    Present();
    // Keys typed meanwhile stay in the terminal, for the child and then the shell, as
    // they stay in the PC's keyboard buffer; a Ctrl-C among them was a signal already.
    Leave();
    GiveBack();
    owned_ = false;
  }

  void ChildEnded() override {
    owned_ = true;
    gContinued = 0;
    TakeTerminal();
    redraw_ = true;
    HandleSignals();
  }

  void Message(std::string_view text) override {
    if (screen_ && !dead_) return;  // the text is on the screen
    GiveBack();  // a raw terminal would show the line without its carriage return
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }

  [[noreturn]] void Terminate(int code) override {
    if (!terminating_) {
      terminating_ = true;
      if (screen_ && !dead_ && owned_) {
        out_.clear();
        RenderScreen();
        char leave[term::kMaxLeaveBytes];
        out_.append(leave, term::LeaveSequence(View(), caps_, leave));
        if (!WriteAll(out_)) {
          dead_ = true;
          if (code == 0) RunError(kDeviceWriteFault, 0, 0);
        }
      }
      gDrawing = 0;
      GiveBack();
      if (!screen_) {
        std::string text = term::PlainText(View(), utf8_);
        std::fflush(stdout);
        if (!WriteAll(STDOUT_FILENO, text) && code == 0) {
          std::fputs("Runtime error 160 at 0000:0000.\n", stderr);
          code = kDeviceWriteFault;
        }
      }
    }
    GiveBack();
    std::fflush(nullptr);
    std::exit(code);
  }

 private:
  static constexpr int kDeviceWriteFault = 160;

  void TakeTerminal() {
    owned_ = true;
    if (!rawMode_ || raw_) return;
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-C alone stays a signal key, so the break is seen without reading the
    // input: a key that only ends a wait is left in the terminal for the next
    // program. Ctrl-Z and Ctrl-\ are ordinary keys, as on the PC; NOFLSH keeps what
    // was typed ahead.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = 3;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    while (tcsetattr(tty_, TCSANOW, &raw) == -1 && errno == EINTR) {
    }
    raw_ = true;
    gRaw = 1;
  }

  // Appends the screen to out_.
  void RenderScreen() {
    // A resize while the program was stopped or a child had the terminal signalled
    // only the foreground: the size is taken again for every full redraw.
    if (redraw_) ReadSize(tty_, caps_);
    term::Render(View(), caps_, redraw_, shown_, out_);
    redraw_ = false;
  }

  // The settings found at start, once however often it is called.
  void GiveBack() {
    if (!raw_) return;
    raw_ = false;
    gRaw = 0;
    SetTerminal(tty_, saved_);
  }

  // Attributes reset, cursor shown at the PC cursor: the screen stays as it is.
  void Leave() {
    if (!screen_ || dead_ || !owned_) return;
    char leave[term::kMaxLeaveBytes];
    int n = term::LeaveSequence(View(), caps_, leave);
    gDrawing = 0;
    if (!WriteAll(std::string(leave, n))) TerminalFailed();
    term::Forget(shown_);
  }

  void PrepareLeave() {
    int next = 1 - gLeaveCurrent;
    gLeaveLength[next] = term::LeaveSequence(View(), caps_, gLeave[next]);
    gLeaveCurrent = next;
  }

  void HandleSignals() {
    if (gEndSignal && !terminating_) Terminate(128 + gEndSignal);
    if (gBreak) {
      gBreak = 0;
      RaiseBreak();
    }
    if (gStop) {
      gStop = 0;
      Suspend();
    }
    if (gContinued) {
      gContinued = 0;
      if (owned_) {
        raw_ = false;  // whoever had the terminal meanwhile may have changed it
        TakeTerminal();
        redraw_ = true;
      }
    }
    if (gResized) {
      gResized = 0;
      if (screen_ && tty_ >= 0) {
        ReadSize(tty_, caps_);
        redraw_ = true;
      }
    }
  }

  // Stopped from outside: the terminal goes back to the shell as it was, and the
  // screen is drawn again when the program continues.
  void Suspend() {
    bool had = owned_;
    Leave();
    GiveBack();
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = OnSignal;
    sigaction(SIGTSTP, &sa, nullptr);
    gContinued = 0;
    if (had) {
      TakeTerminal();
      redraw_ = true;
    }
  }

  void EndOfInput() {
    keys::Expire(*decoder_, OnKey, nullptr);
    inputEnded_ = true;
  }

  bool WriteAll(const std::string& bytes) { return WriteAll(tty_, bytes); }

  // All of it, or false when the device fails. Waits while the terminal is busy, but
  // only a few seconds for a program that is being ended.
  static bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    int waits = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (gEndSignal && ++waits > 3) return true;
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, 1000);
      } else {
        return false;
      }
    }
    return true;
  }

  // The terminal is gone: the report goes to standard error.
  void TerminalFailed() {
    dead_ = true;
    gDrawing = 0;
    RunError(kDeviceWriteFault, 0, 0);
  }

  bool screen_ = false;
  bool utf8_ = true;
  int tty_ = -1;
  bool rawMode_ = false;  // keys come from the terminal: it goes into raw mode
  termios saved_{};
  bool raw_ = false;
  bool owned_ = false;
  bool dead_ = false;
  bool terminating_ = false;
  bool redraw_ = true;
  bool bell_ = false;
  bool toneOn_ = false;
  bool inputEnded_ = false;
  long long expireAt_ = 0;
  term::Caps caps_;
  term::Shown shown_{};
  std::string out_;
  keys::Decoder* decoder_ = nullptr;
};

}  // namespace

Host& StartHost(int, char**) {
  static PosixHost host;
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  SetProgramPath(n > 0 ? std::string_view(path, static_cast<std::size_t>(n)) : std::string_view());
  InstallSignals();
  host.Start(isatty(STDOUT_FILENO));
  SetHost(&host);
  return host;
}

}  // namespace pc
