// The DOS error numbers (named in pc.h) that the file and program services report for
// host failures.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/pc.h"

namespace pc {

// The DOS code for a host errno; Fallback where DOS has none closer.
int DosError(int hostErrno, int fallback);

// Opens a regular file for reading (close-on-exec) and tells what it is. Anything else
// (a directory, a device, a FIFO, which is not waited for) answers kAccessDenied with
// the refusal NotRegular.
int OpenRegular(const std::string& path, int& fd, struct stat& st);

}  // namespace pc
