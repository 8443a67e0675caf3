/*
 * Stamps a debug line and appends it to debug.log in the root folder, with a copy to stderr when
 * QV_LOG_STDERR starts with 1. A sink, once set, takes the line instead and nothing is written.
 * One mutex covers both the sink and the writing.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/debug_log.h"
#include "platform/posix/environment_posix.h"
#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_log_mutex;
DebugLogSink g_sink;  // guarded by g_log_mutex

}  // namespace

// An empty sink brings back the output to the file.
void SetDebugLogSinkForTesting(DebugLogSink sink) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_sink = std::move(sink);
}

void WriteDebugLine(int level, std::string_view source_tag, int number, const std::u16string& line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // The sink runs with the lock held: if it logged or set a sink itself, it would deadlock, since
  // std::mutex is not recursive.
  if (g_sink) {
    g_sink(level, source_tag, line);
    return;
  }
  // Trailing line breaks go, as one is added below: "a\r\n" ends up as "a\n".
  std::u16string body = line;
  while (!body.empty() && (body.back() == u'\n' || body.back() == u'\r')) body.pop_back();

  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%d] L%d ", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000L,
                static_cast<int>(::getpid()), level);
  std::string out = stamp;
  out.append(source_tag);
  out += "(" + std::to_string(number) + "): ";
  out += text::ToUtf8(body);
  out += '\n';

  const auto path = posix::RootFolder() / "debug.log";
  std::error_code ec;
  // An error here is not reported; the open below then fails and only the stderr copy remains.
  std::filesystem::create_directories(path.parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // One write per line keeps lines of concurrent processes whole.
    [[maybe_unused]] const ssize_t n = ::write(fd, out.data(), out.size());
    ::close(fd);
  }
  if (const char* e = std::getenv("QV_LOG_STDERR"); e && e[0] == '1') {
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
}

}  // namespace platform
