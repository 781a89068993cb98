#include "shell/startup.h"

#include "backup/backup.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "setup/settings_screen.h"
#include "shell/save.h"
#include "shell/settings.h"
#include "status/status.h"

namespace shell {

ModeRoutines Routines = {
    status::ShowStatus, setup::RunSettingsScreen, backup::RunBackup, SaveSettings,
    LoadSettings,       pc::LockProgram,
};

namespace {

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string_view FirstWord(std::string_view argLine) {
  std::size_t start = 0;
  while (start < argLine.size() && IsSeparator(argLine[start])) ++start;
  std::size_t end = start;
  while (end < argLine.size() && !IsSeparator(argLine[end])) ++end;
  return argLine.substr(start, end - start);
}

// The order of the tests is the rule: "D" even before the first configuration, and an
// unconfigured program opens the settings screen whatever the word ("RESET" included).
Mode SelectMode(std::string_view firstWord, std::uint8_t configured) {
  if (firstWord == "D" || firstWord == "d") return Mode::Status;
  if (firstWord == "C" || firstWord == "c" || configured == 0) return Mode::SettingsScreen;
  if (firstWord == "RESET") return Mode::Reset;
  return Mode::Backup;
}

void InputEnded() { pc::Fail("Input ended while waiting for a key; nothing was saved.", 1); }

void Startup(std::string_view argLine) {
  pc::SetInputEndedHandler(InputEnded);
  console::InitConsole();
  console::InitScreen();
  console::ClearScreen();
  KeepFormatInRange();

  std::string_view word = FirstWord(argLine);
  Mode mode = SelectMode(word, Settings.Configured);
  if (mode != Mode::Status) {
    // Every mode but the status screen may save the block. One such start at a time, and
    // each works from the block as the file holds it now, so that it does not write back
    // settings older than another start's save. The status screen shows the block as it
    // was when this start began.
    if (!Routines.LockProgram(kLockTimeoutMs))
      pc::Fail("Another Kestrova run is using this program's settings; try again later.",
               kExitBusy);
    Routines.LoadSettings();
    KeepFormatInRange();
    mode = SelectMode(word, Settings.Configured);
  }

  switch (mode) {
    case Mode::Status:
      Routines.ShowStatus();
      break;
    case Mode::SettingsScreen: {
      bool done = false;
      while (!done) Routines.RunSettingsScreen(done);
      break;
    }
    case Mode::Reset:
      Settings.Configured = 0;
      Routines.SaveSettings();
      break;
    case Mode::Backup:
      if (!Routines.RunBackup(word)) pc::Exit(kExitStepFailed);
      break;
  }
  pc::Exit(0);
}

}  // namespace shell
