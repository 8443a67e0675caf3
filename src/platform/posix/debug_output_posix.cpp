// The debug output on POSIX: lines are appended to <environment root>/debug.log,
// and go to stderr too when QV_LOG_STDERR=1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/debug_output_backend.h"
#include "platform/posix/environment_posix.h"
#include "platform/posix/time_zone_lock_posix.h"

namespace platform::backend {

std::string DebugLogStamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  {
    std::lock_guard<std::mutex> lock(TimeZoneMutex());
    localtime_r(&ts.tv_sec, &t);
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%d]", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000L, static_cast<int>(::getpid()));
  return stamp;
}

void EmitDebugLine(const std::string& line) {
  const auto path = posix::RootFolder() / "debug.log";
  posix::CreateOwnerOnlyFolders(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // One write per line keeps lines of concurrent processes whole.
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
  }
  if (const char* e = std::getenv("QV_LOG_STDERR"); e && e[0] == '1') {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace platform::backend
