#include "shell/startup.h"

#include "backup/backup.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "settings/save.h"
#include "settings/settings.h"
#include "setup/settings_screen.h"
#include "shell/messages.h"
#include "status/status.h"

namespace shell {

using settings::Settings;

ModeRoutines Routines = {
    status::ShowStatus,     setup::RunSettingsScreen, backup::RunBackup, settings::SaveSettings,
    settings::LoadSettings, pc::LockProgram,          pc::DeviceInfo,
};

namespace {

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool IsSettingsWord(std::string_view word) { return word == "C" || word == "c"; }

// The form needs a terminal to be shown on (standard output, where the screen is), or at
// least keys to come from standard input, as a script may pipe them in.
bool OutputIsTerminal() {
  std::uint16_t output = Routines.DeviceInfo(1);
  return (output & pc::kDeviceIsDevice) != 0 && (output & pc::kDeviceIsTerminal) != 0;
}

bool FormCanRun() {
  return OutputIsTerminal() || (Routines.DeviceInfo(0) & pc::kDeviceInputEnded) == 0;
}

}  // namespace

void LockAndLoad() {
  int locked = Routines.LockProgram(kLockTimeoutMs);
  if (locked == pc::kLockViolation) pc::Fail(kBusyMessage, kExitBusy);
  if (locked != 0) pc::RunError(static_cast<std::uint16_t>(locked), kLockSegment, kLockOffset);
  Routines.LoadSettings();
}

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

void Startup(std::string_view argLine, const backup::RunOptions& options) {
  InstallEndings();
  console::InitConsole();
  console::InitScreen();
  console::ClearScreen();
  settings::KeepFormatInRange();

  std::string_view word = FirstWord(argLine);
  Mode mode = SelectMode(word, Settings.Configured);
  if (options.DryRun) {
    // A dry run changes nothing, so it takes no lock and shows the block as it was when
    // this start began, as the status screen does. It never opens the form.
    if (IsSettingsWord(word) || word == "RESET") pc::Fail(kDryRunWordMessage, kExitUsage);
    if (mode == Mode::SettingsScreen) pc::Fail(kNotConfiguredMessage, kExitNotConfigured);
  } else if (mode != Mode::Status) {
    // Every mode but the status screen may save the block. One such start at a time, and
    // each works from the block as the file holds it now, so that it does not write back
    // settings older than another start's save. The status screen shows the block as it
    // was when this start began.
    LockAndLoad();
    settings::KeepFormatInRange();
    mode = SelectMode(word, Settings.Configured);
  }
  // An unconfigured copy started from cron or a script: the form it would open has no
  // screen and no keys, and would only end in "input ended".
  if (mode == Mode::SettingsScreen && !IsSettingsWord(word) && !FormCanRun())
    pc::Fail(kNotConfiguredMessage, kExitNotConfigured);
  // A terminal that cannot place the cursor (TERM=dumb) cannot show the form at all: it
  // would wait for keys with nothing shown.
  if (mode == Mode::SettingsScreen && OutputIsTerminal() && !pc::ConsoleIsScreen())
    pc::Fail(kNoFormMessage, kExitNotConfigured);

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
      if (!Routines.RunBackup(word, options)) pc::Exit(kExitStepFailed);
      break;
  }
  pc::Exit(kExitDone);
}

}  // namespace shell
