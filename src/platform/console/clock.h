// The console's clock, for its short waits and the progress's pace: milliseconds of the
// system's coarse monotonic clock, which costs no system call and is exact to a few ms.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

inline std::int64_t NowInMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
