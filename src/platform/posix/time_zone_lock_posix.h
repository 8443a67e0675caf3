// One lock around the C library's time-zone conversions (localtime_r,
// mktime). The library guards its time-zone state with a lock of its own that
// the thread sanitizer cannot see; taking this one too orders every use in a
// way both agree on. Conversions are rare (a few per run and per log line).
#pragma once

#include <mutex>

namespace platform {

std::mutex& TimeZoneMutex();

}  // namespace platform
