// Writing the settings block back into the executable file, and reading it from there.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc.h"

namespace settings {

// Why saving or loading the block could not go on. Nothing has been written to the
// file at any point where one of these arises.
enum class SaveFault : std::uint8_t {
  FileError,  // a file service answered DosError, at the code location Segment:Offset
  Refused,    // the file may not be replaced by a patched copy; Refusal says why
  NoBlock,    // the executable holds no settings block to save into
  // The settings are saved, but the directory could not be synced after the new file
  // was renamed into it (Path names the directory): a warning, the handler returns.
  DirectoryNotSynced,
};
struct SaveFailure {
  SaveFault Fault;
  int DosError;
  std::uint16_t Segment;
  std::uint16_t Offset;
  // Refused: why. FileError: the platform's reason for an access refusal (the open's
  // when reading, the close's when saving), if any.
  pc::OpenRefusal Refusal;
  std::string_view Path;  // the executable file
  bool Reading;           // the block was being read from Path, not saved into it
};
// Ends the program for a failed save or load and never returns, except for a
// DirectoryNotSynced warning. Start-up installs the one that words the message and
// picks the exit code.
using SaveFailedHandler = void (*)(const SaveFailure& failure);
void SetSaveFailedHandler(SaveFailedHandler handler);

// Overwrites the block inside the executable with the block in memory. Any failure
// (a file error, a file that may not be replaced, a file without a block) ends the
// program through the handler.
void SaveSettings();
// Replaces the block in memory by the one in the executable file now (another start
// may have saved since this one began). Without a block in the file, the block in
// memory stays as it is.
void LoadSettings();
// The same from another executable (an older build of the program, say); false, and
// the block in memory unchanged, when that file holds no block.
bool LoadSettingsFrom(std::string_view path);

// The position of the marker copy nearest the end of the open file Handle of Size
// bytes, or -1. Positions from Size - 43 down to 1 are examined; position 0 never is.
// A read failure ends the program through the handler.
std::int32_t FindSettingsMarker(int handle, std::int32_t size);

}  // namespace settings
