#pragma once

#include <cstdint>

namespace platform {

// Milliseconds from an arbitrary fixed point (GetTickCount).
uint32_t TickCountMs();
// Seconds since 1970-01-01 UTC.
int64_t NowUnixSeconds();

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime LocalTimeNow();

}  // namespace platform
