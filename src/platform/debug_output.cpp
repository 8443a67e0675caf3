/*
 * Stamps a finished log line and passes it to the backend, or gives it unstamped to the test sink
 * when one is set.
 */
#include "platform/debug_output.h"

#include <mutex>

#include "platform/debug_output_backend.h"
#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_log_mutex;
DebugLogSink g_sink;  // guarded by g_log_mutex

}  // namespace

void SetDebugLogSinkForTesting(DebugLogSink sink) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_sink = std::move(sink);
}

void WriteDebugLine(int level, std::string_view source_tag, int number, const std::u16string& line) {
  // Held through delivery, so lines never interleave; a sink that logs again would block on this
  // mutex.
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_sink) {
    g_sink(level, source_tag, line);
    return;
  }
  // Trailing line breaks go, so exactly one ends the output.
  std::u16string body = line;
  while (!body.empty() && (body.back() == u'\n' || body.back() == u'\r')) body.pop_back();
  std::string out = backend::DebugLogStamp();
  out += " L" + std::to_string(level) + " ";
  out.append(source_tag);
  out += "(" + std::to_string(number) + "): ";
  out += text::ToUtf8(body);
  out += '\n';
  backend::EmitDebugLine(out);
}

}  // namespace platform
