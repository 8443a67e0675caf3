#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Milliseconds from an arbitrary fixed point (GetTickCount).
uint32_t TickCountMs();
// Seconds since 1970-01-01 UTC.
int64_t NowUnixSeconds();

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime LocalTimeNow();

// The start of the local calendar day that holds `unix_seconds` (seconds
// since 1970-01-01 UTC), as seconds since 1970-01-01 UTC. nullopt when the
// time lies outside what the system can convert.
std::optional<int64_t> LocalMidnight(int64_t unix_seconds);

}  // namespace platform
