// Writing the settings block back into the executable file, and reading it from there.
#pragma once

#include <cstdint>

namespace shell {

// Exit code when the executable holds no settings block to save into (the DOS number
// for "invalid format"); nothing is written.
constexpr int kNoSettingsBlockExit = 11;

// Overwrites the block inside the executable with the block in memory. Any file error
// ends the program with its run-time error; a file without a block ends it with a
// message naming the file and kNoSettingsBlockExit.
void SaveSettings();
// Replaces the block in memory by the one in the executable file now (another start
// may have saved since this one began). Without a block in the file, the block in
// memory stays as it is.
void LoadSettings();

// The position of the marker copy nearest the end of the open file Handle of Size
// bytes, or -1. Positions from Size - 43 down to 1 are examined; position 0 never is.
// A read failure ends the program with its run-time error.
std::int32_t FindSettingsMarker(int handle, std::int32_t size);

}  // namespace shell
