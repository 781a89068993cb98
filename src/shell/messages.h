// Every exit code the program ends with, and the messages that go with them: the lower
// floors report what happened, and only this table decides what the user reads.
#pragma once

#include <csignal>
#include <string_view>

#include "platform/pc.h"

namespace shell {

// ---- Exit codes -------------------------------------------------------------------

constexpr int kExitDone = 0;
constexpr int kExitStepFailed = 1;  // an archiver step of the backup run failed
constexpr int kExitInputEnded = 1;  // the input ended while the program waited for a key
// The settings form cannot be shown where it is needed (an unconfigured copy without a
// terminal or in a dry run, any route into it on a terminal that cannot place the
// cursor); nothing was done.
constexpr int kExitNotConfigured = 1;
constexpr int kExitNoTerminal = 1;    // the restore screen without a terminal
constexpr int kExitOutputFailed = 1;  // standard output could not be written
// An unknown option, a missing or extra argument, or a settings text that cannot be
// read or holds a bad line; nothing was run or saved.
constexpr int kExitUsage = 2;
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

// What each exit code means, for the help text.
struct ExitCodeRow {
  int Code;
  std::string_view Meaning;
};
constexpr ExitCodeRow kExitCodes[] = {
    {kExitDone, "done"},
    {kExitStepFailed, "a backup step failed, input ended at the form, or not configured yet"},
    {kExitUsage, "an unknown option, a bad settings text or a file that cannot be read"},
    {kExitSaveRefused, "the program file may not be rewritten (directory, links, set-id)"},
    {kExitNoSettingsBlock, "the program file, or the one to copy from, holds no settings"},
    {kExitBusy, "another Kestrova start is using the settings"},
    {pc::kWriteFault, "the disk filled while saving the settings"},
    {pc::kSignalExitBase + SIGHUP,
     "a hang-up (SIGTERM: 143); nothing saved, the step undone or completed"},
    {pc::kWriteProtected, "the program file lies on a read-only file system"},
    {pc::kDeviceWriteFault, "the terminal went away"},
    {kExitBreak, "Ctrl-C"},
};

// ---- Messages ---------------------------------------------------------------------

constexpr std::string_view kBusyMessage =
    "Another Kestrova run is using this program's settings; try again later.";
constexpr std::string_view kInputEndedMessage =
    "Input ended while waiting for a key; nothing was saved.";
constexpr std::string_view kNotConfiguredMessage =
    "Kestrova is not configured yet; nothing was done. Configure it with \"kestrova C\" "
    "on a terminal, or with --load-settings FILE or --settings-from OLD-KESTROVA.";
constexpr std::string_view kNoFormMessage =
    "This terminal cannot show the settings form (it cannot place the cursor); nothing was "
    "done. Configure Kestrova with --load-settings FILE.";
constexpr std::string_view kRestoreNeedsGenMessage =
    "the restore screen needs a terminal; use --restore GEN [PATTERN...]";
constexpr std::string_view kDryRunWordMessage =
    "--dry-run shows a backup run; it does not go with C or RESET.";

// Why a file could not be read or written, in plain words, for a DOS error (and, for
// an access refusal, the platform's reason: the file is not a regular one, or a written
// file could not be put in place when it was closed).
std::string_view FileErrorReason(int dosError, pc::Refusal closeRefusal);

// Installs the endings that lower floors call from deep inside: Ctrl-Break, the end of
// input while a key is awaited, and a failed save or load. Start-up calls it first.
void InstallEndings();

}  // namespace shell
