// The clock that timeouts are measured on: it only goes forward, whatever is done to the
// time of day.
#pragma once

#include <time.h>

namespace posix {

inline long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// A wait of Ms milliseconds, as the sleeping calls take it.
inline timespec WaitOf(long long ms) {
  return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
}

}  // namespace posix
