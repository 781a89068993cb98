// The DOS error numbers (named in pc.h) that the file and program services report for
// host failures.
#pragma once

#include "platform/pc.h"

namespace pc {

// The DOS code for a host errno; Fallback where DOS has none closer.
int DosError(int hostErrno, int fallback);

}  // namespace pc
