// Start-up and mode selection: one mode per start, chosen by the first command-line word.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

enum class Mode : std::uint8_t { Status, SettingsScreen, Reset, Backup };

// The first word of an argument line: the first run of characters that are not blanks,
// tabs or other control characters (bytes up to 0x20); empty when there is none. No
// quoting.
std::string_view FirstWord(std::string_view argLine);

// The mode for a first word and the Configured byte. Words compare exactly.
Mode SelectMode(std::string_view firstWord, std::uint8_t configured);

// How long a start waits for another start that holds the settings.
constexpr int kLockTimeoutMs = 3000;
// Exit codes besides 0, the run-time error numbers and 255 (Ctrl-Break).
constexpr int kExitStepFailed = 1;  // an archiver step of the backup run failed
constexpr int kExitBusy = 75;       // another start held the settings; nothing was changed

// What the modes run. Start-up calls these; tests replace them with stand-ins.
struct ModeRoutines {
  void (*ShowStatus)();
  void (*RunSettingsScreen)(bool& done);
  bool (*RunBackup)(std::string_view firstWord);
  void (*SaveSettings)();
  void (*LoadSettings)();
  bool (*LockProgram)(int timeoutMs);
};
extern ModeRoutines Routines;

// The input ended while the program waited for a key: says so and ends the program.
[[noreturn]] void InputEnded();

// Runs the program for an argument line (the command-line arguments joined by blanks)
// and ends it; never returns.
[[noreturn]] void Startup(std::string_view argLine);

}  // namespace shell
