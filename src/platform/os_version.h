// The running Windows version and the current thread.
//
// POSIX backend: the version is the one the emulated registry names under
// HKLM "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion" (the values
// "CurrentMajorVersionNumber", "CurrentMinorVersionNumber",
// "CurrentBuildNumber" and "CSDVersion", else "CurrentVersion" as "6.1"),
// platform 2 (NT); nullopt when the emulated registry names none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What GetVersionExW fills in.
struct OsVersion {
  uint32_t platform_id = 0;  // 0 Win32s, 1 Windows 9x, 2 NT
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::u16string service_pack;  // szCSDVersion
};

// The extended record (OSVERSIONINFOEXW) when the system gives it, else the
// basic one; nullopt when neither call succeeds.
std::optional<OsVersion> GetOsVersion();

uint32_t CurrentThreadId();

}  // namespace platform
