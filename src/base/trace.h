// Trace records of the browser modules (the bookmark model and the sync
// storage). A record is written only while a trace consumer has enabled the
// modules' provider {4E71C0B7-3695-484C-ABF4-5E787D839105} at information
// level; otherwise tracing costs one check.
//
// A record carries a task tag ("ProcessStart" for construction, "FileThread"
// for store work), the level tag "InfoPoint", the source file and function,
// the line, a message and, for constructors, the thread tag "UI".
//
// Win32 backend: Event Tracing for Windows, one string event per record.
// POSIX backend: the consumer is the file QV_TRACE_FILE names; each record is
// appended to it as one UTF-8 line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

inline constexpr char16_t kTraceProcessStart[] = u"ProcessStart";
inline constexpr char16_t kTraceFileThread[] = u"FileThread";
inline constexpr char16_t kTraceThreadUi[] = u"UI";

struct TraceSite {
  std::u16string_view task;
  const char* source = "";    // __FILE__
  const char* function = "";  // __func__
  int line = 0;
};

bool TraceEnabled();

// "TASK InfoPoint SOURCE FUNCTION(LINE) [THREAD] MESSAGE" to the consumer.
void WriteTrace(const TraceSite& site, std::u16string_view message, std::u16string_view thread = {});

// Writes "#MESSAGE# [ElapseTime:N ms] " when it ends at least `threshold_ms`
// after it began (and a consumer listens).
class TimedTraceScope {
 public:
  TimedTraceScope(const TraceSite& site, std::u16string_view message, uint32_t threshold_ms);
  ~TimedTraceScope();
  TimedTraceScope(const TimedTraceScope&) = delete;
  TimedTraceScope& operator=(const TimedTraceScope&) = delete;

 private:
  const bool enabled_;
  TraceSite site_;
  std::u16string message_;
  uint32_t threshold_ms_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace base

#define QV_TRACE_SITE(task) (::base::TraceSite{(task), __FILE__, __func__, __LINE__})
