// The real program's host. With standard output a terminal it shows the emulated
// screen there (terminal_render.h); otherwise it writes the final screen as plain text
// at exit. Keys come from standard input in both cases, through the key decoder
// (key_wait.h), with the terminal in raw mode when standard input is one.
#include "platform/host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/pc.h"
#include "posix/monotonic_clock.h"
#include "terminal/key_decoder.h"
#include "terminal/key_wait.h"
#include "terminal/render.h"
#include "terminal/signals.h"
#include "terminal/start.h"

namespace pc {
namespace {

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

// What every write on the way out may wait for room, together, once an ending signal
// is noted; the rest is dropped. A pipe nobody reads or a terminal stopped with XOFF
// cannot hold the ending.
constexpr long long kEndingWritesMs = 300;
long long gEndingDeadline = -1;

// A blocking standard stream takes at most this much at a time, so that a write made
// when it has room does not block (a pipe or a terminal says it has room while this
// much fits).
constexpr std::size_t kStreamPiece = 512;

// All of it, or false when the device fails. Waits for room as long as it takes, with
// the ending signals let in while it waits: once one is noted, only until the ending's
// deadline, and what is left then is dropped (true: the program is ending anyway).
// Piece: how much one write may take (the terminal's own descriptor is non-blocking
// and takes all it can).
bool WriteOut(int fd, std::string_view bytes, std::size_t piece = SIZE_MAX) {
  sigset_t ends, old;
  sigemptyset(&ends);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ends, sig);
  while (!bytes.empty()) {
    // Blocked from the look at the note to the wait, so one that comes in between still
    // ends the wait.
    sigprocmask(SIG_BLOCK, &ends, &old);
    long long waitMs = -1;
    if (term::Ending()) {
      if (gEndingDeadline < 0) gEndingDeadline = posix::NowMs() + kEndingWritesMs;
      waitMs = std::max(0LL, gEndingDeadline - posix::NowMs());
    }
    sigset_t letIn = old;
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigdelset(&letIn, sig);
    pollfd out{fd, POLLOUT, 0};
    timespec ts = posix::WaitOf(waitMs);
    int ready = ppoll(&out, 1, waitMs >= 0 ? &ts : nullptr, &letIn);
    int pollErr = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (ready < 0 && pollErr != EINTR) return false;
    if (ready == 0 && waitMs == 0) return true;  // the ending's time is up
    if (ready <= 0) continue;
    ssize_t n = write(fd, bytes.data(), std::min(bytes.size(), piece));
    if (n > 0)
      bytes.remove_prefix(static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      return false;
  }
  return true;
}

// Who has the terminal. Every change goes through HandTo.
enum class Holder : std::uint8_t {
  Nobody,     // before the start
  Program,    // taken over: raw mode, the screen drawn on it
  Child,      // handed to a child program, in the modes it was found in
  Suspended,  // stopped by job control, in the modes it was found in
  Lost,       // writes to it fail: nothing more is sent, its modes still go back
  Shell,      // given back for good: the program ends
};

// What the take-over turns on, in this order; the give-back turns it off in the
// reverse order. The modes come first, so every byte of the screen goes out raw and
// the last bytes are sent before the modes go back. The key modes go back before the
// screen is left, so the attribute reset comes last whatever a terminal makes of them.
enum Step : std::uint8_t { RawModeStep, ScreenStep, KeyModesStep, StepCount };

// The fatal signals' give-back holds the key modes' end with the bytes that leave the
// screen (at most 48) and the alternate screen's end.
static_assert(keys::kMaxKeyModesOff + 48 + term::Caps::kMaxOwnScreenBytes <= term::kMaxLeaveBytes);

// Whether the page holds nothing but blanks (in any colours).
bool PageBlank(const MachineView& view) {
  for (int i = 0; i < kScreenBytes; i += 2)
    if (view.Screen[i] != ' ' && view.Screen[i] != 0) return false;
  return true;
}

// ---- the host ------------------------------------------------------------------------

class PosixHost : public Host {
 public:
  void Start(bool screen) {
    utf8_ = Utf8Locale();
    // A terminal that cannot place the cursor (TERM=dumb, say) gets the plain text, as
    // a pipe does; the colours follow the terminal's entry and the conventions.
    const char* name = std::getenv("TERM");
    caps_ = term::CapsFor(name, utf8_);
    screen_ = screen && caps_.Addressable;
    keyModes_ = screen_ && isatty(STDIN_FILENO) && keys::TakesKeyModes(name);
    keyModesOn_ = keys::KeyModesOn();
    keyModesOff_ = keys::KeyModesOff();
    mode_ =
        term::ColourModeFor(name, caps_.Colours, std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
    bool keysFromTerminal = isatty(STDIN_FILENO);
    if (screen_) {
      tty_ = OpenTerminal(STDOUT_FILENO);
    } else if (keysFromTerminal) {
      tty_ = OpenTerminal(STDIN_FILENO);
    }
    // The terminal is raw whenever it is ours, also with keys from a pipe: what is typed
    // on it meanwhile is not echoed over the screen and stays for the shell.
    canRaw_ = tty_ >= 0 && tcgetattr(tty_, &found_) == 0;
    term::PrepareFatalExit(tty_, found_);
    if (screen_) ReadSize(tty_, caps_);
    input_.Fd = STDIN_FILENO;
    input_.Keys = keys::NewDecoder(name, utf8_);
    HandTo(Holder::Program);
  }

  void Present() override {
    HandleSignals();
    if (!on_[ScreenStep]) return;
    // Nothing is sent while the page is still blank: a start that has nothing to show (a
    // quiet run, a dry run) leaves the terminal as it found it.
    if (!drawn_) {
      if (PageBlank(View())) return;
      drawn_ = true;
      TakeOver();  // the key modes, for the keys read on this screen
    }
    out_.clear();
    if (ownWanted_ && !ownShown_) {
      out_ += caps_.OwnScreenOn;
      ownShown_ = true;
      redraw_ = true;
    }
    if (bell_) out_ += '\a';
    bell_ = false;
    RenderScreen();
    char leave[term::kMaxLeaveBytes];
    int n = 0;
    if (on_[KeyModesStep]) n = static_cast<int>(keyModesOff_.copy(leave, keyModesOff_.size()));
    n += term::LeaveSequence(View(), caps_, shown_, leave + n);
    if (ownShown_) n += static_cast<int>(std::strlen(std::strcpy(leave + n, caps_.OwnScreenOff)));
    term::PrepareLeaveBytes(leave, n);
    if (!Flush()) TerminalFailed();
  }

  bool PollKeys(Poll how, int timeoutMs) override {
    long long deadline = timeoutMs >= 0 ? posix::NowMs() + timeoutMs : -1;
    bool look = how == Poll::Look;
    for (;;) {
      HandleSignals();
      if (redraw_ && screen_) Present();
      if (KeyQueued()) return KeyCame();
      if (input_.Ended) {
        if (look) return true;  // the end of input ends a wait for a key
        InputEnded();
      }
      switch (keys::WaitForInput(input_, deadline, look)) {
        case keys::Woken::Again:
          break;
        case keys::Woken::Input:
          return KeyCame();
        case keys::Woken::Deadline:
          return KeyQueued();
      }
    }
  }

  void Tone(std::uint16_t hz) override {
    if (hz != 0 && !toneOn_) bell_ = screen_;
    toneOn_ = hz != 0;
  }

  void ChildStarting() override {
    notice_ = false;  // what the child writes, and the screen it leaves, are its own
    Present();
    // Keys typed meanwhile stay in the terminal, for the child and then the shell, as
    // they stay in the PC's keyboard buffer; a Ctrl-C among them was a signal already.
    if (!HandTo(Holder::Child)) TerminalFailed();
  }

  void ChildEnded() override {
    term::ForgetContinued();
    HandTo(Holder::Program);
    HandleSignals();
  }

  void Message(std::string_view text) override {
    // The text is on the screen, unless that is a page of its own, which goes at the end.
    if (ShowsScreen() && !ownWanted_) return;
    HandTo(Holder::Shell);  // a raw terminal would show the line without its carriage return
    std::fflush(nullptr);
    WriteOut(STDERR_FILENO, std::string(text) + "\n", kStreamPiece);
    if (term::Ending()) HandleSignals();
  }

  // A terminal that cannot be drawn on (TERM=dumb, no cursor addressing) has no screen_:
  // it is a text stream too.
  bool ShowsScreen() override {
    return screen_ && !streamed_ && !ownEnded_ && holder_ != Holder::Lost;
  }

  // The alternate screen where the terminal has one. Its end leaves it at once: the
  // terminal's own screen comes back, and nothing more is drawn; the page's lines are
  // written below it at the end.
  void OwnScreen(bool on) override {
    if (on) {
      ownWanted_ = screen_ && !streamed_ && !ownEnded_ && caps_.OwnScreenOn[0] != '\0';
      return;
    }
    if (!ownWanted_) return;
    ownWanted_ = false;
    ownEnded_ = true;
    if (!on_[ScreenStep]) return;
    on_[ScreenStep] = false;
    bool sent = true;
    out_.clear();
    TurnOff(ScreenStep, sent);
    if (!Flush() || !sent) TerminalFailed();
  }

  bool WriteStream(int stream, std::string_view bytes) override {
    if (!streamed_) Present();
    streamed_ = true;
    HandTo(Holder::Shell);  // cooked again: a raw terminal would drop the carriage returns
    on_[ScreenStep] = false;
    std::fflush(nullptr);
    bool written = WriteOut(stream == 2 ? STDERR_FILENO : STDOUT_FILENO, bytes, kStreamPiece);
    if (term::Ending()) HandleSignals();  // a signal that came while the stream was full
    return written;
  }

  int EndSignal() override { return term::EndSignal(); }

  [[noreturn]] void Terminate(int code) override {
    // The last screen and the give-back in one write; the screen stays without the
    // size notice.
    out_.clear();
    notice_ = false;
    // A page of the screen's own goes; only the closing lines of an ended one are said.
    if (on_[ScreenStep] && !ownWanted_) RenderScreen();
    bool shown = HandTo(Holder::Shell);
    if ((!screen_ || ownEnded_) && !streamed_) {
      std::string text = term::PlainText(View(), utf8_);
      std::size_t last = text.find_last_not_of('\n');
      if (ownEnded_) text.erase(last == std::string::npos ? 0 : last + 2);
      std::fflush(stdout);
      shown = WriteOut(STDOUT_FILENO, text, kStreamPiece);
    }
    if (!shown && code == 0) {
      char text[48];
      int n = FormatRunError(kDeviceWriteFault, 0, 0, text);
      std::fprintf(stderr, "%.*s\n", n, text);
      code = kDeviceWriteFault;
    }
    std::fflush(nullptr);
    std::exit(code);
  }

 private:
  // The one place where the terminal changes hands. False when the bytes that leave
  // the screen could not be written.
  bool HandTo(Holder next) {
    bool sent = true;
    switch (next) {
      case Holder::Program:
        TakeOver();
        break;
      case Holder::Lost:
        // Nothing can be sent any more: the screen counts as left.
        on_[ScreenStep] = false;
        term::ForgetLeaveBytes();
        break;
      case Holder::Child:
      case Holder::Suspended:
      case Holder::Shell:
        sent = GiveBack();
        break;
      case Holder::Nobody:
        break;
    }
    holder_ = next;
    return sent;
  }

  void TakeOver() {
    for (int s = 0; s < StepCount; ++s) {
      if (on_[s] || !Applies(Step(s))) continue;
      TurnOn(Step(s));
      on_[s] = true;
    }
  }

  // Out_ may hold bytes to send before the screen is left.
  bool GiveBack() {
    bool sent = true;
    for (int s = StepCount - 1; s >= 0; --s) {
      if (!on_[s]) continue;
      on_[s] = false;
      TurnOff(Step(s), sent);
    }
    return Flush() && sent;
  }

  // Sends what out_ holds; false when the terminal failed.
  bool Flush() {
    bool sent = WriteOut(tty_, out_);
    out_.clear();
    return sent;
  }

  bool Applies(Step s) const {
    if (s == RawModeStep) return canRaw_;
    return screen_ && !streamed_ && !ownEnded_ && (s != KeyModesStep || (keyModes_ && drawn_));
  }

  void TurnOn(Step s) {
    switch (s) {
      case RawModeStep:
        SetRaw();
        break;
      case KeyModesStep:
        if (!WriteOut(tty_, keyModesOn_)) TerminalFailed();
        break;
      case ScreenStep:
        redraw_ = true;  // what the terminal shows is not known
        break;
      case StepCount:
        break;
    }
  }

  void TurnOff(Step s, bool& sent) {
    switch (s) {
      case ScreenStep: {
        if (!drawn_) break;  // nothing was sent: there is nothing to leave
        // Attributes reset, cursor shown at the PC cursor: the screen stays as it is,
        // unless it is the alternate one.
        char leave[term::kMaxLeaveBytes];
        out_.append(leave, term::LeaveSequence(View(), caps_, shown_, leave));
        if (ownShown_) out_ += caps_.OwnScreenOff;
        ownShown_ = false;
        term::ForgetLeaveBytes();
        term::Forget(shown_);
        break;
      }
      case KeyModesStep:
        out_ += keyModesOff_;
        break;
      case RawModeStep:
        if (!Flush()) sent = false;
        term::NoteRaw(false);
        term::SetTerminal(tty_, found_);
        break;
      case StepCount:
        break;
    }
  }

  void SetRaw() {
    termios raw = found_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-C stays a signal key, so the break is seen without reading the input: a
    // key that only ends a wait is left in the terminal for the next program. Ctrl-Z
    // suspends, as everywhere in the shell's job control, rather than type a glyph;
    // Ctrl-\ is an ordinary key. NOFLSH keeps what was typed ahead.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = 3;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = 26;
    while (tcsetattr(tty_, TCSANOW, &raw) == -1 && errno == EINTR) {
    }
    term::NoteRaw(true);
  }

  // Appends the screen to out_.
  void RenderScreen() {
    // A resize while the program was stopped or a child had the terminal signalled
    // only the foreground: the size is taken again for every full redraw.
    if (redraw_) ReadSize(tty_, caps_);
    term::Render(View(), caps_, mode_, redraw_, shown_, out_);
    drawn_ = true;
    // A terminal too small says so after every full redraw, and keeps saying it over
    // the screen's own changes until the user has pressed a key.
    if (redraw_) notice_ = true;
    if (notice_) term::SizeNotice(caps_, shown_, out_);
    redraw_ = false;
  }

  void HandleSignals() {
    term::Signals s = term::TakeSignals();
    if (s.End && !ending_) {
      // Once: what the program says about it is written on the way out.
      ending_ = true;
      SignalEnding(s.End);
      Terminate(kSignalExitBase + s.End);
    }
    if (s.Break) RaiseBreak();
    if (s.Stop) Suspend();
    // Whoever had the terminal meanwhile may have changed its modes.
    if (s.Continued && !s.Stop && on_[RawModeStep]) {
      SetRaw();
      redraw_ = true;
    }
    if (s.Resized && screen_ && tty_ >= 0) {
      ReadSize(tty_, caps_);
      redraw_ = true;
    }
  }

  // Stopped from outside: the terminal goes back to the shell as it was, and the
  // screen is drawn again when the program continues. A child's terminal is its own.
  void Suspend() {
    if (holder_ != Holder::Program) {
      term::StopProcess();
      return;
    }
    if (!HandTo(Holder::Suspended)) TerminalFailed();
    term::StopProcess();
    HandTo(Holder::Program);
  }

  bool KeyCame() {
    notice_ = false;
    return true;
  }

  // The terminal is gone: the report goes to standard error.
  [[noreturn]] void TerminalFailed() {
    HandTo(Holder::Lost);
    RunError(kDeviceWriteFault, 0, 0);
  }

  Holder holder_ = Holder::Nobody;
  bool ending_ = false;  // an ending signal is being handled
  bool on_[StepCount] = {};
  bool screen_ = false;
  bool streamed_ = false;   // text went to the standard streams: the screen is left for good
  bool drawn_ = false;      // something was sent to show the page
  bool ownWanted_ = false;  // the screen asked for a page of its own, and the terminal has one
  bool ownShown_ = false;   // the terminal shows its alternate screen
  bool ownEnded_ = false;   // a page of its own ended: nothing more is drawn
  bool utf8_ = true;
  int tty_ = -1;
  bool canRaw_ = false;    // the terminal's modes were read: it can go raw
  bool keyModes_ = false;  // the terminal takes the requests for keys that say what they are
  std::string keyModesOn_, keyModesOff_;
  termios found_{};
  bool redraw_ = true;
  bool notice_ = false;  // the size notice stays on the terminal's last row
  bool bell_ = false;
  bool toneOn_ = false;
  term::Caps caps_;
  term::ColourMode mode_ = term::ColourMode::kEight;
  term::Shown shown_{};
  std::string out_;
  keys::Input input_{STDIN_FILENO, nullptr};
};

}  // namespace

void StartHost() {
  OpenStandardDevices();
  static PosixHost host;
  SetProgramPathFromProcess();
  term::InstallSignals();
  host.Start(isatty(STDOUT_FILENO));
  SetHost(&host);
}

}  // namespace pc
