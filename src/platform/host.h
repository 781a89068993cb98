// What a host (a real terminal, a pipe, the unit tests) does for the emulated PC, and
// what the PC shows it. Only src/platform/, the hosts in src/terminal/ and the test host
// see this header.
#pragma once

#include <cstdint>
#include <string_view>

// The screen a host is shown, and the characters it puts in as keys, are code page 437.
#include "platform/cp437.h"

namespace pc {

// The machine as a host presents it.
struct MachineView {
  const std::uint8_t* Screen;  // 4000 bytes of the page the current mode shows
  std::uint8_t CursorColumn;   // 0-based
  std::uint8_t CursorRow;
  std::uint16_t CursorShape;
};
MachineView View();

class Host {
 public:
  virtual ~Host() = default;
  // Show the screen as it is now; called before every point where the program waits.
  virtual void Present() = 0;
  // Read: waits until a key is in the queue (PushKey, RaiseBreak), reading the input as
  // far as that key. Look: only asks whether a key is there, waiting at most TimeoutMs
  // (-1: until there is one); input that has arrived stays unread (so a key that only
  // ends a wait is left for the next program), and the end of input counts as a key.
  enum class Poll : std::uint8_t { Read, Look };
  virtual bool PollKeys(Poll how, int timeoutMs) = 0;
  // Speaker: Hz, 0 for off.
  virtual void Tone(std::uint16_t hz) = 0;
  // Around a child program: the host hands the terminal over and takes it back.
  virtual void ChildStarting() = 0;
  virtual void ChildEnded() = 0;
  // A message that has no place on the screen (no terminal, or it is gone), as the
  // whole line to write on standard error.
  virtual void Message(std::string_view text) = 0;
  // Whether the program's screen is shown (a terminal it draws on).
  virtual bool ShowsScreen() = 0;
  // A page of the screen's own, asked for and ended (pc::OwnScreen).
  virtual void OwnScreen(bool on) = 0;
  // Host bytes to standard output (1) or error (2) as they are. A host that shows a
  // screen presents it and gives the terminal back first; from then on the console is a
  // text stream, and the last screen is not printed again at the end. False when the
  // bytes could not be written.
  virtual bool WriteStream(int stream, std::string_view bytes) = 0;
  // An ending signal (SIGTERM, SIGHUP) that the host noted and has yet to act on: its
  // number, else 0. A child that runs meanwhile is passed it.
  virtual int EndSignal() { return 0; }
  // The program ends: give the terminal back, show what remains, and end the process
  // (the test host throws ProgramExit instead).
  [[noreturn]] virtual void Terminate(int code) = 0;
};

void SetHost(Host* host);
Host& CurrentHost();

// The machine as it is switched on: mode 3, both pages blank in attribute 7, the cursor
// at the top left with its default shape, no keys, no break, no handler for the end of
// input. The host stays.
void PowerOn();

// For hosts: input arriving.
void PushKey(std::uint16_t keyWord);
void RaiseBreak();
bool KeyQueued();
// For hosts: the input ended during a wait for a key (the program's handler, else a
// run-time error).
[[noreturn]] void InputEnded();
// For hosts: a signal is ending the program (the program's handler says so).
void SignalEnding(int signal);
// "Runtime error NNN at SSSS:OOOO." into Out, as RunError shows it; its length.
int FormatRunError(std::uint16_t code, std::uint16_t segment, std::uint16_t offset,
                   char (&out)[48]);

// Start-up of the DOS side: the executable's path as given by the host (resolved once)
// and the directory that holds the bundled command interpreter.
void SetProgramPath(std::string_view path);
// The same from the running process's own executable, as every real host starts.
void SetProgramPathFromProcess();

// Thrown by the test host's Terminate.
struct ProgramExit {
  int Code;
};

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that nothing the
// program opens later takes their numbers (a child would write into it, a report would
// be read back from the file it is written to). Both real hosts do it first.
void OpenStandardDevices();

}  // namespace pc
