#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "settings/settings.h"
#include "shell/startup.h"
#include "status/status.h"

namespace {

using settings::Settings;
using shell::Mode;

TEST(FirstWord, FirstRunOfPrintableCharacters) {
  const struct {
    std::string_view Line, Word;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"D", "D"},
      {"  d  ", "d"},
      {"C more words", "C"},
      {"\tRESET\tx", "RESET"},
      {std::string_view("\x01\x1f"
                        "D\x02rest",
                        8),
       "D"},                 // control characters separate
      {"\"D\" x", "\"D\""},  // no quoting
      {"zip,arj", "zip,arj"},
      {"\xC3\xA9t\xC3\xA9 x", "\xC3\xA9t\xC3\xA9"},  // bytes above 0x7F belong to words
  };
  for (const auto& c : cases) EXPECT_EQ(shell::FirstWord(c.Line), c.Word) << "line: " << c.Line;
}

TEST(SelectMode, RouteTable) {
  const struct {
    std::string_view Word;
    std::uint8_t Configured;
    Mode Expected;
  } cases[] = {
      {"D", 0, Mode::Status},
      {"d", 0, Mode::Status},
      {"D", 1, Mode::Status},
      {"d", 1, Mode::Status},
      {"C", 1, Mode::SettingsScreen},
      {"c", 1, Mode::SettingsScreen},
      {"C", 0, Mode::SettingsScreen},
      {"", 0, Mode::SettingsScreen},
      {"ZIP", 0, Mode::SettingsScreen},  // a format word is not applied before configuration
      {"arj", 0, Mode::SettingsScreen},
      {"RESET", 0, Mode::SettingsScreen},
      {"RESET", 1, Mode::Reset},
      {"RESET", 2, Mode::Reset},  // any non-zero byte
      {"reset", 1, Mode::Backup},
      {"Reset", 1, Mode::Backup},
      {"", 1, Mode::Backup},
      {"ZIP", 1, Mode::Backup},
      {"arj", 1, Mode::Backup},
      {"DD", 1, Mode::Backup},
      {"CC", 1, Mode::Backup},
      {"RESETX", 1, Mode::Backup},
      {"", 255, Mode::Backup},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::SelectMode(c.Word, c.Configured), c.Expected)
        << "word \"" << c.Word << "\", Configured " << int(c.Configured);
}

// Start-up with stand-ins for the modes, which record what start-up called.
std::string Calls;
bool LockGranted = true;
int LockError = 0;  // a lock that cannot be taken at all: its DOS error
int SettingsCallsUntilDone = 1;
bool BackupSucceeds = true;
// What the file holds when start-up loads the block (-1: the same as memory).
int FileConfigured = -1;
int FileFormatIndex = -1;

void StandInStatus() { Calls += "status;"; }
void StandInSettingsScreen(bool& done) {
  Calls += "settings;";
  if (--SettingsCallsUntilDone <= 0) done = true;
}
bool StandInBackup(std::string_view word, const backup::RunOptions& options) {
  Calls += "backup:" + std::string(word) + (options.DryRun ? ":n" : "") +
           (options.Quiet ? ":q" : "") + ";";
  return BackupSucceeds;
}
void StandInSave() { Calls += "save:" + std::to_string(Settings.Configured) + ";"; }
void StandInLoad() {
  Calls += "load;";
  if (FileConfigured >= 0) Settings.Configured = static_cast<std::uint8_t>(FileConfigured);
  if (FileFormatIndex >= 0) Settings.FormatIndex = static_cast<std::uint8_t>(FileFormatIndex);
}
int StandInLock(int timeoutMs) {
  Calls += "lock:" + std::to_string(timeoutMs) + ";";
  if (LockError != 0) return LockError;
  return LockGranted ? 0 : pc::kLockViolation;
}

bool OutputIsTerminal = true;
bool InputEnded = false;
std::uint16_t StandInDeviceInfo(int handle) {
  if (handle == 0) return InputEnded ? pc::kDeviceInputEnded : 0;
  return OutputIsTerminal ? pc::kDeviceIsDevice | pc::kDeviceIsTerminal : 0;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(&savedSettings_, &Settings, sizeof Settings);
    savedRoutines_ = shell::Routines;
    shell::Routines = {StandInStatus, StandInSettingsScreen, StandInBackup,    StandInSave,
                       StandInLoad,   StandInLock,           StandInDeviceInfo};
    OutputIsTerminal = true;
    InputEnded = false;
    Calls.clear();
    LockGranted = true;
    LockError = 0;
    SettingsCallsUntilDone = 1;
    BackupSucceeds = true;
    FileConfigured = -1;
    FileFormatIndex = -1;
  }
  void TearDown() override {
    std::memcpy(&Settings, &savedSettings_, sizeof Settings);
    shell::Routines = savedRoutines_;
  }

  // The exit code start-up ended with.
  int Run(std::string_view line, const backup::RunOptions& options = {}) {
    try {
      shell::Startup(line, options);
    } catch (const pc::ProgramExit& e) {
      return e.Code;
    }
    ADD_FAILURE() << "start-up returned";
    return -1;
  }

  pc::TestHost host;

 private:
  settings::SettingsBlock savedSettings_;
  shell::ModeRoutines savedRoutines_;
};

// Each saving mode takes the lock first and then works from the block as the file holds
// it; the status screen takes no lock and loads nothing.
TEST_F(StartupTest, ModesAndWhatTheyCall) {
  const struct {
    std::string_view Line;
    std::uint8_t Configured;
    const char* Calls;
  } cases[] = {
      {"D", 0, "status;"},
      {"d", 1, "status;"},
      {"D RESET", 1, "status;"},
      {"", 0, "lock:3000;load;settings;"},
      {"C more words", 1, "lock:3000;load;settings;"},
      {"c", 0, "lock:3000;load;settings;"},
      {"RESET", 0, "lock:3000;load;settings;"},
      {"RESET", 1, "lock:3000;load;save:0;"},
      {"reset", 1, "lock:3000;load;backup:reset;"},
      {"", 1, "lock:3000;load;backup:;"},
      {"  arj later words", 1, "lock:3000;load;backup:arj;"},
  };
  for (const auto& c : cases) {
    Calls.clear();
    Settings.Configured = c.Configured;
    EXPECT_EQ(Run(c.Line), 0) << c.Line;
    EXPECT_EQ(Calls, c.Calls) << "line \"" << c.Line << "\", Configured " << int(c.Configured);
  }
}

TEST_F(StartupTest, ResetClearsConfiguredAndLeavesTheScreenEmpty) {
  Settings.Configured = 1;
  // The screen found at start: text in blue on cyan under the cursor.
  std::uint8_t* page = pc::ScreenBuffer(pc::kColourSegment);
  for (int i = 0; i < pc::kScreenBytes; i += 2) {
    page[i] = 'X';
    page[i + 1] = 0x31;
  }
  pc::BiosSetCursorPos(10, 5);
  EXPECT_EQ(Run("RESET"), 0);
  EXPECT_EQ(Settings.Configured, 0);
  EXPECT_EQ(Calls, "lock:3000;load;save:0;");
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(host.Char(col, row), ' ') << col << "," << row;
      ASSERT_EQ(host.Attr(col, row), 0x31) << col << "," << row;
    }
  pc::MachineView v = pc::View();
  EXPECT_EQ(v.CursorColumn, 0);
  EXPECT_EQ(v.CursorRow, 0);
}

TEST_F(StartupTest, SettingsScreenRunsUntilDone) {
  SettingsCallsUntilDone = 3;
  EXPECT_EQ(Run("C"), 0);
  EXPECT_EQ(Calls, "lock:3000;load;settings;settings;settings;");
}

TEST_F(StartupTest, FailedBackupStepEndsWithOne) {
  Settings.Configured = 1;
  BackupSucceeds = false;
  EXPECT_EQ(Run("ZIP"), shell::kExitStepFailed);
  EXPECT_EQ(shell::kExitStepFailed, 1);
  EXPECT_EQ(Calls, "lock:3000;load;backup:ZIP;");
}

// A dry run takes no lock, loads and saves nothing and never opens the form; -q goes on
// to the run as it is.
TEST_F(StartupTest, DryRunAndQuiet) {
  const backup::RunOptions dry{true, false}, quiet{false, true};
  const struct {
    std::string_view Line;
    std::uint8_t Configured;
    backup::RunOptions Options;
    int Code;
    const char* Calls;
    const char* Message;  // a part of what the user reads, or ""
  } cases[] = {
      {"", 1, dry, 0, "backup::n;", ""},
      {"ARJ more", 1, dry, 0, "backup:ARJ:n;", ""},
      {"D", 0, dry, 0, "status;", ""},
      {"", 0, dry, shell::kExitNotConfigured, "", "not configured yet"},
      {"ZIP", 0, dry, shell::kExitNotConfigured, "", "not configured yet"},
      {"C", 1, dry, shell::kExitUsage, "", "does not go with C or RESET"},
      {"c", 0, dry, shell::kExitUsage, "", "does not go with C or RESET"},
      {"RESET", 1, dry, shell::kExitUsage, "", "does not go with C or RESET"},
      {"", 1, quiet, 0, "lock:3000;load;backup::q;", ""},
      {"", 1, {true, true}, 0, "backup::n:q;", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    Calls.clear();
    host.messages.clear();
    Settings.Configured = c.Configured;
    EXPECT_EQ(Run(c.Line, c.Options), c.Code);
    EXPECT_EQ(Calls, c.Calls);
    if (*c.Message == 0)
      EXPECT_EQ(host.messages, "");
    else
      EXPECT_NE(host.messages.find(c.Message), std::string::npos) << host.messages;
  }
}

// An unconfigured copy with neither a terminal for the form nor keys for it (cron, a
// script with no input) says so instead of waiting for keys that never come.
TEST_F(StartupTest, UnconfiguredWithoutTerminalOrKeys) {
  const struct {
    bool OutputIsTerminal, InputEnded;
    std::string_view Line;
    std::uint8_t Configured;
    int Code;
    const char* Calls;
  } cases[] = {
      {false, true, "", 0, shell::kExitNotConfigured, "lock:3000;load;"},
      {false, true, "ARJ", 0, shell::kExitNotConfigured, "lock:3000;load;"},
      {false, true, "RESET", 0, shell::kExitNotConfigured, "lock:3000;load;"},
      {true, true, "", 0, 0, "lock:3000;load;settings;"},    // the form on a terminal
      {false, false, "", 0, 0, "lock:3000;load;settings;"},  // keys from a pipe
      {false, true, "C", 0, 0, "lock:3000;load;settings;"},  // asked for by name
      {false, true, "", 1, 0, "lock:3000;load;backup:;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Line) + (c.OutputIsTerminal ? " terminal" : " no terminal") +
                 (c.InputEnded ? ", input ended" : ", input open"));
    Calls.clear();
    host.messages.clear();
    OutputIsTerminal = c.OutputIsTerminal;
    InputEnded = c.InputEnded;
    Settings.Configured = c.Configured;
    EXPECT_EQ(Run(c.Line), c.Code);
    EXPECT_EQ(Calls, c.Calls);
    bool told = host.messages.find("not configured yet") != std::string::npos;
    EXPECT_EQ(told, c.Code == shell::kExitNotConfigured) << host.messages;
  }
}

// A terminal that cannot place the cursor (TERM=dumb) cannot show the form: every route
// into it refuses with one line that names the way to configure without it, whether keys
// would come from the terminal or from a pipe; the modes without the form still run.
TEST_F(StartupTest, DumbTerminalRefusesTheForm) {
  const struct {
    std::string_view Line;
    std::uint8_t Configured;
    bool InputEnded;
    int Code;
    const char* Calls;
  } cases[] = {
      {"C", 1, false, shell::kExitNotConfigured, "lock:3000;load;"},
      {"c", 0, false, shell::kExitNotConfigured, "lock:3000;load;"},
      {"", 0, false, shell::kExitNotConfigured, "lock:3000;load;"},       // unconfigured
      {"RESET", 0, false, shell::kExitNotConfigured, "lock:3000;load;"},  // after RESET
      {"ARJ", 0, true, shell::kExitNotConfigured, "lock:3000;load;"},
      {"D", 1, false, 0, "status;"},
      {"", 1, false, 0, "lock:3000;load;backup:;"},
  };
  host.screen = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Line) + ", Configured " + std::to_string(c.Configured));
    Calls.clear();
    host.messages.clear();
    InputEnded = c.InputEnded;
    Settings.Configured = c.Configured;
    EXPECT_EQ(Run(c.Line), c.Code);
    EXPECT_EQ(Calls, c.Calls);
    if (c.Code == 0) {
      EXPECT_EQ(host.messages, "");
    } else {
      EXPECT_NE(host.messages.find("--load-settings"), std::string::npos) << host.messages;
      EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), '\n'), 1) << host.messages;
    }
  }
}

// While another start holds the settings, a saving mode changes nothing and says why.
TEST_F(StartupTest, BusySettingsChangeNothing) {
  LockGranted = false;
  for (std::string_view line : {"", "C", "RESET", "arj"}) {
    Calls.clear();
    host.messages.clear();
    Settings.Configured = 1;
    EXPECT_EQ(Run(line), shell::kExitBusy) << line;
    EXPECT_EQ(Calls, "lock:3000;") << line;
    EXPECT_EQ(Settings.Configured, 1) << line;
    EXPECT_NE(host.messages.find("try again later"), std::string::npos) << host.messages;
    EXPECT_EQ(host.Text(1, 1, 7), "Another") << line;
  }
  EXPECT_NE(shell::kExitBusy, 0);
  EXPECT_NE(shell::kExitBusy, shell::kExitStepFailed);
}

// A lock that cannot be taken at all (the program's directory is gone, say) is a
// run-time error with its DOS number, before anything is loaded or changed.
TEST_F(StartupTest, LockThatCannotBeTakenIsARunTimeError) {
  for (int error : {pc::kFileNotFound, pc::kPathNotFound, pc::kAccessDenied}) {
    Calls.clear();
    host.messages.clear();
    LockError = error;
    EXPECT_EQ(Run("C"), error);
    EXPECT_EQ(Calls, "lock:3000;");
    char want[48];
    std::snprintf(want, sizeof want, "Runtime error %03d at 0003:0010.\n", error);
    EXPECT_EQ(host.messages, want);
  }
}

// The block loaded under the lock decides the mode, not the one this start began with.
TEST_F(StartupTest, LoadedBlockDecidesTheMode) {
  Settings.Configured = 1;
  FileConfigured = 0;  // another start reset the program meanwhile
  EXPECT_EQ(Run("RESET"), 0);
  EXPECT_EQ(Calls, "lock:3000;load;settings;");

  Calls.clear();
  Settings.Configured = 0;
  FileConfigured = 1;  // another start configured it meanwhile
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Calls, "lock:3000;load;backup:;");
}

// A format index past the table (only a block edited by hand holds one) becomes ZIP
// before any mode runs, in memory and in what is loaded.
TEST_F(StartupTest, FormatIndexKeptInTheTable) {
  Settings.FormatIndex = 9;
  EXPECT_EQ(Run("D"), 0);
  EXPECT_EQ(Settings.FormatIndex, 2);

  Settings.Configured = 1;
  Settings.FormatIndex = 4;
  FileFormatIndex = 200;
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Settings.FormatIndex, 2);
}

TEST_F(StartupTest, MonochromeScreenIsUsed) {
  pc::SetVideoMode(7);
  EXPECT_EQ(Run("D"), 0);
  EXPECT_EQ(console::ScreenSegment, pc::kMonoSegment);
  pc::SetVideoMode(3);
  EXPECT_EQ(Run("D"), 0);
  EXPECT_EQ(console::ScreenSegment, pc::kColourSegment);
}

// "d" on a new build: the real status screen with the defaults, not the settings screen,
// although the program was never configured.
TEST_F(StartupTest, NewBuildStatusScreen) {
  shell::Routines.ShowStatus = status::ShowStatus;
  for (std::string_view line : {"D", "d"}) {
    Calls.clear();
    host.Keys("x");
    EXPECT_EQ(Run(line), 0);
    EXPECT_EQ(Calls, "") << line;
    EXPECT_EQ(host.Text(16, 5, 25), "Shelvus Dir:   C:\\Shelvus") << line;
    EXPECT_EQ(host.Text(16, 7, 24), "Backup Dir:    G:\\BackUp") << line;
    EXPECT_EQ(host.Text(16, 8, 21), "Back Filename: Kestro") << line;
    EXPECT_EQ(host.Text(16, 9, 18), "ARC format:    ZIP") << line;
    EXPECT_EQ(host.Text(16, 10, 38), "Backup SHELVUS.INI:              FALSE") << line;
    EXPECT_EQ(pc::ReadKey(), 'x') << "the key stays queued";
  }
}

}  // namespace
