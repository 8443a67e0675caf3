/*
 * Reads the Windows clocks and converts between Unix seconds and FILETIME ticks. A FILETIME comes
 * as two 32-bit halves, which are joined into one 64-bit count before any arithmetic. The
 * functions share two constants and keep no state between calls.
 */
#include "platform/win32/win32_util.h"

#include "platform/clock.h"

namespace platform {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
constexpr int64_t kFileTimePerSecond = 10000000LL;

}  // namespace

uint32_t TickCountMs() { return ::GetTickCount(); }

int64_t NowUnixSeconds() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  const int64_t t = static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
  return (t - kUnixEpochAsFileTime) / kFileTimePerSecond;
}

LocalTime LocalTimeNow() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

// Goes to local calendar time and back instead of subtracting seconds, so a day of 23 or 25 hours
// still gives its own midnight. In a zone at UTC, 140400 (1970-01-02 15:00) becomes 86400.
std::optional<int64_t> LocalMidnight(int64_t unix_seconds) {
  // FILETIME counts from 1601 in unsigned 100-nanosecond steps.
  if (unix_seconds < -kUnixEpochAsFileTime / kFileTimePerSecond ||
      unix_seconds > (INT64_MAX - kUnixEpochAsFileTime) / kFileTimePerSecond) {
    return std::nullopt;
  }
  // The range check above keeps this product and sum from overflowing and the result from being
  // negative.
  const uint64_t utc_ticks = static_cast<uint64_t>(unix_seconds * kFileTimePerSecond + kUnixEpochAsFileTime);
  FILETIME utc_ft{static_cast<DWORD>(utc_ticks & 0xFFFFFFFFu), static_cast<DWORD>(utc_ticks >> 32)};
  SYSTEMTIME utc, local;
  if (!::FileTimeToSystemTime(&utc_ft, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  local.wHour = 0;
  local.wMinute = 0;
  local.wSecond = 0;
  local.wMilliseconds = 0;
  SYSTEMTIME midnight_utc;
  FILETIME midnight_ft;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &midnight_utc) ||
      !::SystemTimeToFileTime(&midnight_utc, &midnight_ft)) {
    return std::nullopt;
  }
  const int64_t ticks = static_cast<int64_t>((uint64_t{midnight_ft.dwHighDateTime} << 32) | midnight_ft.dwLowDateTime);
  return (ticks - kUnixEpochAsFileTime) / kFileTimePerSecond;
}

}  // namespace platform
