// Every exit code the program ends with, and the messages that go with them: the lower
// floors report what happened, and only this table decides what the user reads.
#pragma once

#include <string_view>

#include "platform/pc.h"

namespace shell {

// ---- Exit codes -------------------------------------------------------------------

constexpr int kExitDone = 0;
constexpr int kExitStepFailed = 1;  // an archiver step of the backup run failed
constexpr int kExitInputEnded = 1;  // the input ended while the program waited for a key
// The file may not be replaced by a patched copy (hard links, set-id bits, capabilities);
// nothing was written.
constexpr int kExitSaveRefused = pc::kAccessDenied;
// The executable holds no settings block to save into (the DOS number for "invalid
// format"); nothing was written.
constexpr int kExitNoSettingsBlock = pc::kInvalidFormat;
constexpr int kExitBusy = 75;    // another start held the settings; nothing was changed
constexpr int kExitBreak = 255;  // Ctrl-Break; nothing was saved
// A run-time error ends with its DOS error number (1-255): pc::RunError.
// The host ends the program itself in two cases, with its own codes: the terminal is
// lost (pc::kDeviceWriteFault, as a run-time error), and a fatal signal
// (pc::kSignalExitBase plus the signal number).

// ---- Messages ---------------------------------------------------------------------

constexpr std::string_view kBusyMessage =
    "Another Kestrova run is using this program's settings; try again later.";
constexpr std::string_view kInputEndedMessage =
    "Input ended while waiting for a key; nothing was saved.";

// Installs the endings that lower floors call from deep inside: Ctrl-Break, the end of
// input while a key is awaited, and a failed save or load. Start-up calls it first.
void InstallEndings();

}  // namespace shell
