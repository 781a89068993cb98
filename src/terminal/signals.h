// The terminal host's signals. The handlers only note what happened, and the host acts
// on it at its next wait or presentation; the fatal ones cannot wait, and give the
// terminal back themselves from what was prepared for them beforehand.
#pragma once

#include <signal.h>
#include <termios.h>

namespace pc::term {

// What the handlers noted since the last TakeSignals.
struct Signals {
  bool Break;      // SIGINT
  bool Stop;       // SIGTSTP
  bool Continued;  // SIGCONT
  bool Resized;    // SIGWINCH
  int End;         // SIGTERM, SIGHUP, SIGQUIT: its number, else 0
};

void InstallSignals();
// Takes the notes; an ending signal stays noted, since the program is ending.
Signals TakeSignals();
bool SignalNoted();
// An ending signal is noted: the host does not wait long for the terminal any more.
bool Ending();
// The ending signal noted, else 0.
int EndSignal();
// Forgets a SIGCONT that belongs to a stop already handled.
void ForgetContinued();
// The signals the handlers note, for a wait that must end when one comes.
const sigset_t& NotedSignals();

// Stops the process as the default SIGTSTP would, and returns once it continues.
void StopProcess();

// Sets the terminal's modes now; also when the process is in the background.
void SetTerminal(int fd, const termios& settings);

// What a fatal signal's handler gives back: the terminal's modes as found (while Raw),
// and the bytes that leave the screen (while set, latest wins).
void PrepareFatalExit(int fd, const termios& found);
void NoteRaw(bool raw);
void PrepareLeaveBytes(const char* bytes, int length);
void ForgetLeaveBytes();

}  // namespace pc::term
