// Where debug log lines go. Whether a line is written at all is the caller's
// decision; this only stamps and delivers a finished line.
//
// POSIX backend: lines are appended to <environment root>/debug.log, and
// also go to stderr when QV_LOG_STDERR=1. Win32 backend: OutputDebugStringW,
// and appended to the file QV_LOG_FILE names when it is set.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

void WriteDebugLine(int level, std::string_view source_tag, int number, const std::u16string& line);

// Test hook: while set, lines go to the sink instead of the backend.
using DebugLogSink = std::function<void(int level, std::string_view tag, const std::u16string& line)>;
void SetDebugLogSinkForTesting(DebugLogSink sink);

}  // namespace platform
