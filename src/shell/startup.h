// Start-up and mode selection: one mode per start, chosen by the first command-line word.
#pragma once

#include <cstdint>
#include <string_view>

#include "backup/backup.h"
#include "shell/messages.h"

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
// The lock's place in the run-time error report when it cannot be taken at all.
constexpr std::uint16_t kLockSegment = 0x0003;
constexpr std::uint16_t kLockOffset = 0x0010;

// What the modes run. Start-up calls these; tests replace them with stand-ins.
struct ModeRoutines {
  void (*ShowStatus)();
  void (*RunSettingsScreen)(bool& done);
  bool (*RunBackup)(std::string_view firstWord, const backup::RunOptions& options);
  void (*SaveSettings)();
  void (*LoadSettings)();
  int (*LockProgram)(int timeoutMs);        // a DOS error, 0 when locked
  std::uint16_t (*DeviceInfo)(int handle);  // what standard output is: a terminal?
};
extern ModeRoutines Routines;

// Takes the lock that every saving start takes (ending the program when another start
// holds it, or when it cannot be taken), then loads the block as the file holds it now.
void LockAndLoad();

// Runs the program for an argument line (the mode words: the command-line arguments
// after the options, joined by blanks) and ends it; never returns. Options: -n and -q.
[[noreturn]] void Startup(std::string_view argLine, const backup::RunOptions& options = {});

}  // namespace shell
