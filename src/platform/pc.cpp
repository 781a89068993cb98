#include "platform/pc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_errors.h"
#include "platform/host.h"
#include "posix/monotonic_clock.h"

namespace pc {
namespace {

struct Machine {
  std::uint8_t Mode = 3;
  std::uint8_t Colour[kScreenBytes];
  std::uint8_t Mono[kScreenBytes];
  std::uint8_t CursorColumn = 0;
  std::uint8_t CursorRow = 0;
  std::uint16_t CursorShape = kDefaultCursorShape;
  // The BIOS keeps 15 keys; a terminal delivers pasted text in bursts, so keep more.
  std::uint16_t Keys[256];
  unsigned KeyHead = 0;
  unsigned KeyCount = 0;
  bool Break = false;
  Host* TheHost = nullptr;
  void (*InputEndedHandler)() = nullptr;
  void (*SignalEndHandler)(std::string_view signal) = nullptr;
};

// Both pages blank in attribute 7, as the BIOS leaves them.
Machine Fresh() {
  Machine fresh{};
  FillCells(fresh.Colour, 0, kCells, ' ', 0x07);
  FillCells(fresh.Mono, 0, kCells, ' ', 0x07);
  return fresh;
}

Machine& M() {
  static Machine m = Fresh();
  return m;
}

// The DOS console device: what the run-time library's own messages go through. It
// keeps each cell's attribute, as DOS output does.
void Teletype(std::string_view text) {
  Machine& m = M();
  std::uint8_t* page = ActivePage();
  for (char c : text) {
    if (c == '\r') {
      m.CursorColumn = 0;
    } else if (c == '\n') {
      ++m.CursorRow;
    } else {
      page[(m.CursorRow * kColumns + m.CursorColumn) * 2] = static_cast<std::uint8_t>(c);
      if (++m.CursorColumn == kColumns) {
        m.CursorColumn = 0;
        ++m.CursorRow;
      }
    }
    if (m.CursorRow == kRows) {
      ScrollUp(page, kKeepAttributes);
      m.CursorRow = kRows - 1;
    }
  }
}

}  // namespace

void PowerOn() {
  Machine& m = M();
  Host* host = m.TheHost;
  m = Fresh();
  m.TheHost = host;
}

// ---- the screen page ----

std::uint16_t ActiveSegment() { return M().Mode == 7 ? kMonoSegment : kColourSegment; }

std::uint8_t* ActivePage() { return ScreenBuffer(ActiveSegment()); }

void FillCells(std::uint8_t* page, int cell, int count, std::uint8_t ch, std::uint8_t attr) {
  int end = cell + count < kCells ? cell + count : kCells;
  for (cell = cell < 0 ? 0 : cell; cell < end; ++cell) {
    page[cell * 2] = ch;
    page[cell * 2 + 1] = attr;
  }
}

void PutCells(std::uint8_t* page, int cell, std::string_view text, std::uint8_t attr) {
  for (char c : text) FillCells(page, cell++, 1, static_cast<std::uint8_t>(c), attr);
}

void ScrollUp(std::uint8_t* page, int attr) {
  std::memmove(page, page + kColumns * 2, (kRows - 1) * kColumns * 2);
  for (int cell = (kRows - 1) * kColumns; cell < kCells; ++cell) {
    page[cell * 2] = ' ';
    if (attr != kKeepAttributes) page[cell * 2 + 1] = static_cast<std::uint8_t>(attr);
  }
}

// ---- host side ----

MachineView View() {
  return MachineView{ActivePage(), M().CursorColumn, M().CursorRow, M().CursorShape};
}

void SetHost(Host* host) { M().TheHost = host; }

Host& CurrentHost() {
  if (M().TheHost == nullptr) {
    std::fputs("kestrova: no host\n", stderr);
    std::_Exit(70);
  }
  return *M().TheHost;
}

void PushKey(std::uint16_t keyWord) {
  Machine& m = M();
  if (m.KeyCount == sizeof m.Keys / sizeof m.Keys[0]) return;  // full: the PC drops it too
  m.Keys[(m.KeyHead + m.KeyCount) % (sizeof m.Keys / sizeof m.Keys[0])] = keyWord;
  ++m.KeyCount;
}

// Ctrl-Break puts an empty key word into the buffer, as the PC's keyboard handler
// does, so that a waiting key read returns and the break is noticed.
void RaiseBreak() {
  M().Break = true;
  PushKey(0x0000);
}

bool KeyQueued() { return M().KeyCount > 0; }

void InputEnded() {
  if (M().InputEndedHandler != nullptr) M().InputEndedHandler();
  RunError(kReadFault, 0, 0);
}

// ---- video ----

std::uint8_t VideoMode() { return M().Mode; }

void SetVideoMode(std::uint8_t mode) {
  Machine& m = M();
  m.Mode = mode;
  if (mode <= 3 || mode == 7) {
    FillCells(ActivePage(), 0, kCells, ' ', 0x07);
    m.CursorColumn = 0;
    m.CursorRow = 0;
  }
}

std::uint8_t* ScreenBuffer(std::uint16_t segment) {
  if (segment == kColourSegment) return M().Colour;
  if (segment == kMonoSegment) return M().Mono;
  return nullptr;
}

void BiosSetCursorShape(std::uint16_t shape) { M().CursorShape = shape; }

void BiosSetCursorPos(std::uint8_t column, std::uint8_t row) {
  if (column >= kColumns || row >= kRows) return;
  M().CursorColumn = column;
  M().CursorRow = row;
}

std::uint16_t BiosGetCursorShape() { return M().CursorShape; }

void BiosGetCursorPos(std::uint8_t& column, std::uint8_t& row) {
  column = M().CursorColumn;
  row = M().CursorRow;
}

void BiosWriteCharAttr(std::uint8_t ch, std::uint8_t attr, std::uint16_t count) {
  FillCells(ActivePage(), M().CursorRow * kColumns + M().CursorColumn, count, ch, attr);
}

void OwnScreen(bool on) { CurrentHost().OwnScreen(on); }

// ---- keyboard ----

bool KeyAvailable() {
  if (KeyQueued()) return true;
  CurrentHost().Present();
  // The host returns as soon as input arrives; the timeout only bounds how long a
  // caller that polls waits between looks.
  return CurrentHost().PollKeys(Host::Poll::Look, 500);
}

void WaitKeyAvailable() {
  if (KeyQueued()) return;
  CurrentHost().Present();
  while (!CurrentHost().PollKeys(Host::Poll::Look, -1)) {
  }
}

std::uint16_t ReadKey() {
  Machine& m = M();
  if (m.KeyCount == 0) CurrentHost().Present();
  while (m.KeyCount == 0) CurrentHost().PollKeys(Host::Poll::Read, -1);
  std::uint16_t key = m.Keys[m.KeyHead];
  m.KeyHead = (m.KeyHead + 1) % (sizeof m.Keys / sizeof m.Keys[0]);
  --m.KeyCount;
  return key;
}

void FlushKeys() {
  M().KeyHead = 0;
  M().KeyCount = 0;
}

bool BreakPending() { return M().Break; }
void ClearBreak() { M().Break = false; }

// ---- speaker, timer ----

void SpeakerOn(std::uint16_t hz) { CurrentHost().Tone(hz); }
void SpeakerOff() { CurrentHost().Tone(0); }

void Delay(std::uint16_t ms) {
  CurrentHost().Present();
  timespec left = posix::WaitOf(ms);
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

// ---- program end ----

void Exit(int code) {
  CurrentHost().Terminate(code);
  std::abort();  // a host's Terminate never comes back
}

namespace {

// Said once: on the screen where there is one, else only as a line of its own (the
// screen printed at the end does not repeat it). A line of its own that is the program's
// own words begins with its name, as on every line it writes to standard error.
void Say(std::string_view message, bool named) {
  if (CurrentHost().ShowsScreen()) {
    Teletype(message);
    Teletype("\r\n");
  }
  CurrentHost().Message(named ? std::string(kOwnLinePrefix) + std::string(message)
                              : std::string(message));
}

}  // namespace

void ShowMessage(std::string_view message) { Say(message, true); }

void Fail(std::string_view message, int code) {
  ShowMessage(message);
  Exit(code);
}

void SetInputEndedHandler(void (*handler)()) { M().InputEndedHandler = handler; }

void SetSignalEndHandler(void (*handler)(std::string_view signal)) {
  M().SignalEndHandler = handler;
}

void SignalEnding(int signal) {
  if (M().SignalEndHandler == nullptr) return;
  const char* name = sigabbrev_np(signal);
  std::string text =
      name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
  M().SignalEndHandler(text);
}

int FormatRunError(std::uint16_t code, std::uint16_t segment, std::uint16_t offset,
                   char (&out)[48]) {
  return std::snprintf(out, sizeof out, "Runtime error %03u at %04X:%04X.", code % 1000u, segment,
                       offset);
}

void RunError(std::uint16_t code, std::uint16_t segment, std::uint16_t offset) {
  char text[48];
  int n = FormatRunError(code, segment, offset, text);
  Say(std::string_view(text, static_cast<std::size_t>(n)), false);  // the report's own form
  Exit(code);
}

}  // namespace pc
