// The debug log (OutputDebugInfo): formats one line and hands it to the
// platform's debug output. Whether a line is written at all is the caller's
// decision.
#pragma once

#include <string>
#include <string_view>

#include "base/format.h"
#include "platform/debug_output.h"

template <typename... Args>
void OutputDebugInfo(int level, std::string_view source_tag, int number, std::u16string_view format,
                     const Args&... args) {
  platform::WriteDebugLine(level, source_tag, number, text::Format(format, args...));
}
