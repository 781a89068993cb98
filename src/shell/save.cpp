// The settings block inside the executable: the copy of the marker nearest the end of
// the file is the block, and saving overwrites its 1114 bytes with the block in memory.
#include "shell/save.h"

#include <cstring>

#include "platform/pc.h"
#include "shell/settings.h"

namespace shell {
namespace {

constexpr std::int32_t kMarkerSize = sizeof Settings.SettingsMarker;
constexpr std::uint16_t kBlockSize = sizeof(SettingsBlock);

// The file is searched from its end in reads of this many positions; each read also
// takes the 42 bytes that a marker starting at its last position needs.
constexpr std::int32_t kSearchStep = 32768;
std::uint8_t SearchBuffer[kSearchStep + kMarkerSize - 1];
static_assert(sizeof SearchBuffer <= 0xFFFF && sizeof SearchBuffer >= kBlockSize);

// Code locations shown by the run-time error report, one per call.
constexpr std::uint16_t kSegment = 0x0001;
enum Location : std::uint16_t {
  locSaveOpen = 0x0010,
  locSaveSize = 0x0018,
  locSaveSeek = 0x0020,
  locSaveWrite = 0x0028,
  locSaveClose = 0x0030,
  locSearchSeek = 0x0040,
  locSearchRead = 0x0048,
  locLoadOpen = 0x0050,
  locLoadSize = 0x0058,
  locLoadSeek = 0x0060,
  locLoadRead = 0x0068,
  locLoadClose = 0x0070,
};

constexpr int kReadFault = 100;

// Ends the program on a failed file operation. The file is closed first; nothing has
// been written to it at any point where this can happen.
void Check(int error, int handle, Location where) {
  if (error == 0) return;
  if (handle >= 0) pc::FileClose(handle);
  pc::RunError(static_cast<std::uint16_t>(error), kSegment, where);
}

// The block at the marker nearest the end, or -1. A marker too near the end to be
// followed by a whole block is no block: saving there would make the file longer.
std::int32_t FindBlock(int handle, std::int32_t size) {
  std::int32_t at = FindSettingsMarker(handle, size);
  return at >= 0 && at <= size - kBlockSize ? at : -1;
}

void Put(char* text, std::size_t capacity, std::size_t& length, std::string_view piece) {
  for (char c : piece)
    if (length + 1 < capacity) text[length++] = c;
  text[length] = '\0';
}

[[noreturn]] void NoBlock() {
  static char text[4200];
  std::size_t length = 0;
  Put(text, sizeof text, length, "Settings not saved: ");
  Put(text, sizeof text, length, pc::ProgramPath());
  Put(text, sizeof text, length, " holds no settings block.");
  pc::Fail(std::string_view(text, length), kNoSettingsBlockExit);
}

}  // namespace

std::int32_t FindSettingsMarker(int handle, std::int32_t size) {
  const auto* marker = reinterpret_cast<const std::uint8_t*>(&Settings.SettingsMarker);
  std::int32_t high = size - kMarkerSize;  // the highest position not yet examined
  while (high > 0) {
    std::int32_t low = high - kSearchStep + 1;
    if (low < 1) low = 1;
    std::uint16_t count = static_cast<std::uint16_t>(high - low + kMarkerSize);
    std::uint16_t got = 0;
    Check(pc::FileSeek(handle, low), handle, locSearchSeek);
    Check(pc::FileRead(handle, SearchBuffer, count, got), handle, locSearchRead);
    if (got != count) Check(kReadFault, handle, locSearchRead);
    // The last match in this read is the one nearest the end; the library's scan for
    // the marker's first byte does the walking.
    std::int32_t found = -1;
    const std::uint8_t* from = SearchBuffer;
    const std::uint8_t* last = SearchBuffer + (high - low);
    while (from <= last) {
      const auto* hit = static_cast<const std::uint8_t*>(
          std::memchr(from, marker[0], static_cast<std::size_t>(last - from + 1)));
      if (hit == nullptr) break;
      if (std::memcmp(hit, marker, kMarkerSize) == 0)
        found = low + static_cast<std::int32_t>(hit - SearchBuffer);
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
  Check(pc::FileOpen(pc::ProgramPath(), pc::kReadWrite, handle), -1, locSaveOpen);
  Check(pc::FileSize(handle, size), handle, locSaveSize);
  std::int32_t at = FindBlock(handle, size);
  if (at < 0) {
    Check(pc::FileClose(handle), -1, locSaveClose);
    NoBlock();
  }
  Check(pc::FileSeek(handle, at), handle, locSaveSeek);
  Check(pc::FileWrite(handle, &Settings, kBlockSize), handle, locSaveWrite);
  Check(pc::FileClose(handle), -1, locSaveClose);
}

void LoadSettings() {
  int handle = -1;
  std::int32_t size = 0;
  Check(pc::FileOpen(pc::ProgramPath(), pc::kReadOnly, handle), -1, locLoadOpen);
  Check(pc::FileSize(handle, size), handle, locLoadSize);
  std::int32_t at = FindBlock(handle, size);
  if (at >= 0) {
    std::uint16_t got = 0;
    Check(pc::FileSeek(handle, at), handle, locLoadSeek);
    Check(pc::FileRead(handle, SearchBuffer, kBlockSize, got), handle, locLoadRead);
    if (got != kBlockSize) Check(kReadFault, handle, locLoadRead);
    std::memcpy(&Settings, SearchBuffer, kBlockSize);
  }
  Check(pc::FileClose(handle), -1, locLoadClose);
}

}  // namespace shell
