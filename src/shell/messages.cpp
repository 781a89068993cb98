#include "shell/messages.h"

#include <cstdio>

#include "console/console.h"
#include "settings/error_words.h"
#include "settings/save.h"

namespace shell {
namespace {

constexpr std::string_view kNotRegularReason =
    "it is not a regular file (a directory, a device or a FIFO)";

void EndOnBreak() { pc::Exit(kExitBreak); }

void EndOnInputEnded() { pc::Fail(kInputEndedMessage, kExitInputEnded); }

// Appends Piece to the message being built, as far as it fits.
void Put(char* text, std::size_t capacity, std::size_t& length, std::string_view piece) {
  for (char c : piece)
    if (length + 1 < capacity) text[length++] = c;
  text[length] = '\0';
}

std::string_view RefusalReason(const pc::OpenRefusal& refusal, char* buffer, std::size_t size) {
  switch (refusal.Reason) {
    case pc::Refusal::HardLinks: {
      int n = std::snprintf(buffer, size, "the file has %u hard links",
                            static_cast<unsigned>(refusal.Links));
      return std::string_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    case pc::Refusal::SetIdBits:
      return "the file has set-user-ID or set-group-ID bits";
    case pc::Refusal::Capabilities:
      return "the file has file capabilities";
    case pc::Refusal::NotRegular:
      return kNotRegularReason;
    case pc::Refusal::None:
    case pc::Refusal::DirectoryNotWritable:  // these arise when a written file is closed
    case pc::Refusal::OwnerNotKept:
    case pc::Refusal::NotReplaceable:
    case pc::Refusal::Replaced:
      break;
  }
  return {};
}

// A failed save or load. Nothing has been written to the file. A file error is the
// run-time error at the failed call, after a line that says which file and why; the
// others are worded here. A directory that could not be synced after a save is only a
// warning.
void EndOnFailedSave(const settings::SaveFailure& f) {
  static char text[4200];
  std::size_t length = 0;
  if (f.Fault == settings::SaveFault::DirectoryNotSynced) {
    // Saved all the same: the run goes on and ends as it would have.
    Put(text, sizeof text, length, "Warning: the settings are saved, but the directory ");
    Put(text, sizeof text, length, f.Path);
    Put(text, sizeof text, length, " could not be synced to the disk.");
    pc::ShowMessage(std::string_view(text, length));
    return;
  }
  Put(text, sizeof text, length,
      f.Reading ? "Cannot read the settings from " : "Cannot save the settings into ");
  Put(text, sizeof text, length, f.Path);
  Put(text, sizeof text, length, ": ");
  if (f.Fault == settings::SaveFault::FileError) {
    Put(text, sizeof text, length, FileErrorReason(f.DosError, f.Refusal.Reason));
    // Another program file to copy from is given on the command line: one that cannot be
    // read is bad input, not a fault of this program's own file.
    if (f.Reading && f.Path != pc::ProgramPath()) {
      Put(text, sizeof text, length, "; nothing was changed.");
      pc::Fail(std::string_view(text, length), kExitUsage);
    }
    pc::ShowMessage(std::string_view(text, length));
    pc::RunError(static_cast<std::uint16_t>(f.DosError), f.Segment, f.Offset);
  }
  if (f.Fault == settings::SaveFault::NoBlock) {
    Put(text, sizeof text, length, "it holds no settings block.");
    pc::Fail(std::string_view(text, length), kExitNoSettingsBlock);
  }
  char reason[64];
  Put(text, sizeof text, length, RefusalReason(f.Refusal, reason, sizeof reason));
  Put(text, sizeof text, length, ".");
  pc::Fail(std::string_view(text, length), kExitSaveRefused);
}

}  // namespace

std::string_view FileErrorReason(int dosError, pc::Refusal closeRefusal) {
  if (dosError == pc::kAccessDenied) {
    switch (closeRefusal) {
      case pc::Refusal::NotRegular:
        return kNotRegularReason;
      case pc::Refusal::DirectoryNotWritable:
        return "its directory is not writable";
      case pc::Refusal::OwnerNotKept:
        return "the new copy cannot be given the file's owner and mode";
      case pc::Refusal::NotReplaceable:
        return "the file may not be replaced (it is immutable, or its directory is sticky)";
      case pc::Refusal::Replaced:
        return "another program replaced or linked the file meanwhile";
      default:
        break;
    }
  }
  return settings::FileErrorWords(dosError);
}

void InstallEndings() {
  console::SetBreakHandler(EndOnBreak);
  pc::SetInputEndedHandler(EndOnInputEnded);
  settings::SetSaveFailedHandler(EndOnFailedSave);
}

}  // namespace shell
