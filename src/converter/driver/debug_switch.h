// The run-time debug-log switch of the migration tool and its log lines.
#pragma once

#include <atomic>
#include <string_view>

#include "base/debug_log.h"

namespace driver {

inline constexpr char kLogTag[] = "QVConvert\\myConvertTool\\myConvertTool";
inline constexpr int kLogNumber = 11;
inline constexpr int kLevelProgress = 2;
inline constexpr int kLevelFailure = 3;

// 0 or 1; written by the main thread before any worker starts.
bool DebugLogOn();
void SetDebugLog(bool on);

// Reads "data_migration_log" under HKCU "Software\\Qovaro\\QovaroBrowser":
// the switch becomes 1 or 0 only for those numbers; anything else leaves it 0.
void ReadDebugLogSwitch();

template <typename... Args>
void Log(std::u16string_view format, const Args&... args) {
  if (DebugLogOn()) OutputDebugInfo(kLevelProgress, kLogTag, kLogNumber, format, args...);
}

template <typename... Args>
void LogAs(int level, std::string_view tag, std::u16string_view format, const Args&... args) {
  if (DebugLogOn()) OutputDebugInfo(level, tag, kLogNumber, format, args...);
}

}  // namespace driver
