// The settings block inside the executable: the copy of the marker nearest the end of
// the file is the block, and saving overwrites its 1114 bytes with the block in memory.
#include "settings/save.h"

#include <cstdlib>
#include <cstring>

#include "platform/pc.h"
#include "settings/settings.h"

namespace settings {
namespace {

constexpr std::int32_t kMarkerSize = sizeof Settings.SettingsMarker;
constexpr std::uint16_t kBlockSize = sizeof(SettingsBlock);

// The file is searched from its end in reads of this many positions; each read also
// takes the 42 bytes that a marker starting at its last position needs.
constexpr std::int32_t kSearchStep = 32768;
std::uint8_t gSearchBuffer[kSearchStep + kMarkerSize - 1];
static_assert(sizeof gSearchBuffer <= 0xFFFF && sizeof gSearchBuffer >= kBlockSize);

// Code locations shown by the run-time error report, one per call.
constexpr std::uint16_t kSegment = 0x0001;
enum Location : std::uint16_t {
  AtSaveOpen = 0x0010,
  AtSaveSize = 0x0018,
  AtSaveSeek = 0x0020,
  AtSaveWrite = 0x0028,
  AtSaveClose = 0x0030,
  AtSearchSeek = 0x0040,
  AtSearchRead = 0x0048,
  AtLoadOpen = 0x0050,
  AtLoadSize = 0x0058,
  AtLoadSeek = 0x0060,
  AtLoadRead = 0x0068,
  AtLoadClose = 0x0070,
};

SaveFailedHandler gSaveFailed = nullptr;
// The file being worked on, for the failure report.
std::string_view gPath;
bool gReading = false;

[[noreturn]] void Failed(const SaveFailure& failure) {
  if (gSaveFailed != nullptr) gSaveFailed(failure);
  std::abort();  // no handler installed, or one that came back: a fault of the program
}

// Ends the program on a failed file operation. The file is closed first.
void Check(int error, int handle, Location where) {
  if (error == 0) return;
  if (handle >= 0) pc::FileClose(handle);
  // An access refusal says why: the open's reason for a file read, the close's for the
  // written one.
  pc::Refusal why = gReading               ? pc::LastOpenRefusal().Reason
                    : where == AtSaveClose ? pc::LastCloseRefusal()
                                           : pc::Refusal::None;
  Failed({SaveFault::FileError, error, kSegment, where, {why, 0}, gPath, gReading});
}

// The block at the marker nearest the end, or -1. A marker too near the end to be
// followed by a whole block is no block: saving there would make the file longer.
std::int32_t FindBlock(int handle, std::int32_t size) {
  std::int32_t at = FindSettingsMarker(handle, size);
  return at >= 0 && at <= size - kBlockSize ? at : -1;
}

}  // namespace

void SetSaveFailedHandler(SaveFailedHandler handler) { gSaveFailed = handler; }

std::int32_t FindSettingsMarker(int handle, std::int32_t size) {
  const auto* marker = reinterpret_cast<const std::uint8_t*>(&Settings.SettingsMarker);
  std::int32_t high = size - kMarkerSize;  // the highest position not yet examined
  while (high > 0) {
    std::int32_t low = high - kSearchStep + 1;
    if (low < 1) low = 1;
    std::uint16_t count = static_cast<std::uint16_t>(high - low + kMarkerSize);
    std::uint16_t got = 0;
    Check(pc::FileSeek(handle, low), handle, AtSearchSeek);
    Check(pc::FileRead(handle, gSearchBuffer, count, got), handle, AtSearchRead);
    if (got != count) Check(pc::kReadFault, handle, AtSearchRead);
    // The last match in this read is the one nearest the end; the library's scan for
    // the marker's first byte does the walking.
    std::int32_t found = -1;
    const std::uint8_t* from = gSearchBuffer;
    const std::uint8_t* last = gSearchBuffer + (high - low);
    while (from <= last) {
      const auto* hit = static_cast<const std::uint8_t*>(
          std::memchr(from, marker[0], static_cast<std::size_t>(last - from + 1)));
      if (hit == nullptr) break;
      if (std::memcmp(hit, marker, kMarkerSize) == 0)
        found = low + static_cast<std::int32_t>(hit - gSearchBuffer);
      from = hit + 1;
    }
    if (found >= 0) return found;
    high = low - 1;
  }
  return -1;
}

void SaveSettings() {
  int handle = -1;
  std::int32_t size = 0;
  gPath = pc::ProgramPath();
  gReading = false;
  int error = pc::FileOpen(gPath, pc::kReadWrite, handle);
  pc::OpenRefusal refusal = pc::LastOpenRefusal();
  if (error != 0 && refusal.Reason != pc::Refusal::None)
    Failed({SaveFault::Refused, error, kSegment, AtSaveOpen, refusal, gPath, false});
  Check(error, -1, AtSaveOpen);
  Check(pc::FileSize(handle, size), handle, AtSaveSize);
  std::int32_t at = FindBlock(handle, size);
  if (at < 0) {
    Check(pc::FileClose(handle), -1, AtSaveClose);
    Failed({SaveFault::NoBlock, 0, kSegment, AtSaveOpen, {pc::Refusal::None, 0}, gPath, false});
  }
  Check(pc::FileSeek(handle, at), handle, AtSaveSeek);
  Check(pc::FileWrite(handle, &Settings, kBlockSize), handle, AtSaveWrite);
  Check(pc::FileClose(handle), -1, AtSaveClose);
  std::string_view unsynced = pc::UnsyncedDirectory();
  if (!unsynced.empty() && gSaveFailed != nullptr)
    gSaveFailed({SaveFault::DirectoryNotSynced,
                 0,
                 kSegment,
                 AtSaveClose,
                 {pc::Refusal::None, 0},
                 unsynced,
                 false});
}

void LoadSettings() { LoadSettingsFrom(pc::ProgramPath()); }

bool LoadSettingsFrom(std::string_view path) {
  int handle = -1;
  std::int32_t size = 0;
  gPath = path;
  gReading = true;
  Check(pc::FileOpen(path, pc::kReadOnly, handle), -1, AtLoadOpen);
  Check(pc::FileSize(handle, size), handle, AtLoadSize);
  std::int32_t at = FindBlock(handle, size);
  if (at >= 0) {
    std::uint16_t got = 0;
    Check(pc::FileSeek(handle, at), handle, AtLoadSeek);
    Check(pc::FileRead(handle, gSearchBuffer, kBlockSize, got), handle, AtLoadRead);
    if (got != kBlockSize) Check(pc::kReadFault, handle, AtLoadRead);
    std::memcpy(&Settings, gSearchBuffer, kBlockSize);
  }
  Check(pc::FileClose(handle), -1, AtLoadClose);
  return at >= 0;
}

}  // namespace settings
