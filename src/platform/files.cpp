// Placeholder file services until the saving work lands: every call fails as access
// denied, so nothing can be written by accident.
#include "platform/pc.h"

namespace pc {

int FileOpen(std::string_view, int, int&) { return 5; }
int FileSize(int, std::int32_t&) { return 5; }
int FileSeek(int, std::int32_t) { return 5; }
int FileRead(int, void*, std::uint16_t, std::uint16_t&) { return 5; }
int FileWrite(int, const void*, std::uint16_t) { return 5; }
int FileClose(int) { return 5; }
bool LockProgram(int) { return true; }

}  // namespace pc
