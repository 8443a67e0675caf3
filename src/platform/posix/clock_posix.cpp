/*
 * Reads the monotonic and wall clocks and converts Unix seconds to local calendar time, holding
 * one mutex around the time zone calls that other code shares through TimeZoneMutex.
 */
#include <time.h>

#include "platform/clock.h"
#include "platform/posix/time_zone_lock_posix.h"

namespace platform {

uint32_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds modulo 2^32, so the count wraps to 0 after about 49.7 days; 3 s and 250000000 ns
  // give 3250.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int64_t NowUnixSeconds() { return static_cast<int64_t>(::time(nullptr)); }

std::mutex& TimeZoneMutex() {
  static std::mutex m;
  return m;
}

LocalTime LocalTimeNow() {
  const time_t now = ::time(nullptr);
  tm t{};
  {
    std::lock_guard<std::mutex> lock(TimeZoneMutex());
    localtime_r(&now, &t);
  }
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::optional<int64_t> LocalMidnight(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  // A second count that a narrower time_t cannot hold ends here instead of yielding some other
  // day.
  if (static_cast<int64_t>(t) != unix_seconds) return std::nullopt;
  tm local{};
  std::lock_guard<std::mutex> lock(TimeZoneMutex());
  if (!localtime_r(&t, &local)) return std::nullopt;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;  // whatever holds at that midnight
  const time_t midnight = mktime(&local);
  if (midnight == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(midnight);
}

}  // namespace platform
