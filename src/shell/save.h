// Writing the settings block back into the executable file, and reading it from there.
#pragma once

namespace shell {

// Overwrites the block inside the executable with the block in memory.
void SaveSettings();
// Replaces the block in memory by the one in the executable file now (another start
// may have saved since this one began).
void LoadSettings();

}  // namespace shell
