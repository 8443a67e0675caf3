/*
 * Formats trace records and passes them to the platform's backend while a consumer listens.
 * TimedTraceScope measures from construction to destruction and reports through WriteTrace.
 */
#include "base/trace.h"

#include "base/format.h"
#include "platform/text.h"
#include "platform/trace_backend.h"

namespace base {

bool TraceEnabled() { return platform::backend::TraceConsumerListening(); }

void WriteTrace(const TraceSite& site, std::u16string_view message, std::u16string_view thread) {
  if (!platform::backend::TraceConsumerListening()) return;
  // Null source or function pointers become empty text, since a std::string_view must not be built
  // from null.
  std::u16string record = std::u16string(site.task) + u" InfoPoint " + text::FromUtf8(site.source ? site.source : "") +
                          u" " + text::FromUtf8(site.function ? site.function : "") + u"(" +
                          text::FromAscii(std::to_string(site.line)) + u") ";
  if (!thread.empty()) record += u"[" + std::u16string(thread) + u"] ";
  record += message;
  platform::backend::EmitTraceRecord(record);
}

TimedTraceScope::TimedTraceScope(const TraceSite& site, std::u16string_view message, uint32_t threshold_ms)
    : enabled_(platform::backend::TraceConsumerListening()), site_(site), threshold_ms_(threshold_ms) {
  // Decided once: a consumer that arrives later gets no record, as no start time was taken.
  if (!enabled_) return;
  // Copied because the destructor needs the text after the caller's view may have ended;
  // site_.task remains a view and must outlive the scope.
  message_ = message;
  start_ = std::chrono::steady_clock::now();
}

TimedTraceScope::~TimedTraceScope() {
  if (!enabled_) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  // With a threshold of 100, 99 ms writes nothing and 100 ms writes a record.
  if (elapsed < static_cast<int64_t>(threshold_ms_)) return;
  WriteTrace(site_, text::Format(u"#%s# [ElapseTime:%u ms] ", message_, static_cast<uint32_t>(elapsed)));
}

}  // namespace base
