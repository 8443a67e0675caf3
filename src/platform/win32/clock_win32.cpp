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

}  // namespace platform
