#include "shell/messages.h"

#include <cstdio>

#include "console/console.h"
#include "settings/save.h"

namespace shell {
namespace {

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
    case pc::Refusal::None:
      break;
  }
  return {};
}

// A failed save or load. Nothing has been written to the file; a file error is the
// run-time error at the failed call, the others are worded here. A directory that could
// not be synced after a save is only a warning.
void EndOnFailedSave(const settings::SaveFailure& f) {
  if (f.Fault == settings::SaveFault::FileError)
    pc::RunError(static_cast<std::uint16_t>(f.DosError), f.Segment, f.Offset);
  static char text[4200];
  std::size_t length = 0;
  if (f.Fault == settings::SaveFault::DirectoryNotSynced) {
    // Saved all the same: the run goes on and ends as it would have.
    Put(text, sizeof text, length, "Warning: the settings are saved, but the directory ");
    Put(text, sizeof text, length, f.Path);
    Put(text, sizeof text, length, " could not be synced to the disk.");
    console::WriteText(std::string_view(text, length));
    console::EndLine();
    return;
  }
  if (f.Fault == settings::SaveFault::NoBlock) {
    Put(text, sizeof text, length, "Settings not saved: ");
    Put(text, sizeof text, length, f.Path);
    Put(text, sizeof text, length, " holds no settings block.");
    pc::Fail(std::string_view(text, length), kExitNoSettingsBlock);
  }
  char reason[64];
  Put(text, sizeof text, length, "Cannot save into ");
  Put(text, sizeof text, length, f.Path);
  Put(text, sizeof text, length, ": ");
  Put(text, sizeof text, length, RefusalReason(f.Refusal, reason, sizeof reason));
  Put(text, sizeof text, length, ".");
  pc::Fail(std::string_view(text, length), kExitSaveRefused);
}

}  // namespace

void InstallEndings() {
  console::SetBreakHandler(EndOnBreak);
  pc::SetInputEndedHandler(EndOnInputEnded);
  settings::SetSaveFailedHandler(EndOnFailedSave);
}

}  // namespace shell
