// The Windows version, the current thread and parts of executable files.
#include "platform/win32/win32_util.h"

#include <algorithm>
#include <vector>

#include "platform/image_file.h"
#include "platform/os_version.h"

namespace platform {

std::optional<OsVersion> GetOsVersion() {
  // The size field must be set before the call, since it tells GetVersionExW which structure it
  // was given.
  OSVERSIONINFOEXW ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  BOOL ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex));
  if (!ok) {
    // When the extended structure is refused, the same buffer is offered as the plain one. Its
    // fields are the leading part of the extended one, so the reads below work either way.
    ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex));
  }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  if (!ok) return std::nullopt;
  OsVersion v;
  v.platform_id = ex.dwPlatformId;
  v.major = ex.dwMajorVersion;
  v.minor = ex.dwMinorVersion;
  v.build = ex.dwBuildNumber;
  // The scan is bounded by the array's 128 characters, so it stops there even without a
  // terminator.
  v.service_pack = win32::FromWide(std::wstring_view(ex.szCSDVersion, ::wcsnlen(ex.szCSDVersion, 128)));
  return v;
}

uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

std::optional<uint64_t> FileFixedVersion(const std::u16string& path) {
  const std::wstring native = win32::NativePath(path);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(native.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> data(size);
  if (!::GetFileVersionInfoW(native.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  // On success `fixed` points into `data`, so the result has to be computed while the vector is
  // alive.
  if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed ||
      len < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS;
}

}  // namespace platform
