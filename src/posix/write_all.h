// Whole writes: a write may take only part of what it is given.
#pragma once

#include <string_view>

namespace posix {

// Writes all of Bytes to Fd, through short writes and interrupted calls; while a
// non-blocking descriptor is full it waits for room, a second at a time. KeepWaiting,
// when given, is asked before each retry (after a signal or while full) with the number
// asked so far: false gives up. 0 when all is written; else the errno of the failure
// (EINTR or EAGAIN when KeepWaiting gave up, EIO for a write that took nothing).
int WriteAll(int fd, std::string_view bytes, bool (*keepWaiting)(int waits) = nullptr);

}  // namespace posix
