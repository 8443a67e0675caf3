// What each backend gives the debug output (internal to the platform layer).
#pragma once

#include <string>

namespace platform::backend {

// "YYYY-MM-DD HH:MM:SS.mmm [process id]" in local time.
std::string DebugLogStamp();
// Delivers one finished UTF-8 line (ending in "\n"); called under the log's lock.
void EmitDebugLine(const std::string& line);

}  // namespace platform::backend
