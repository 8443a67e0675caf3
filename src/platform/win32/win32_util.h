// Shared helpers of Win32 code: the backend and the features' own win32/
// folders (not part of the platform interface).
// Every such file includes this header before any other Windows
// header, so that all of them see the same Windows version and settings.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The programs run on Windows 7 and later; newer functions are looked up at
// run time.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

#include <windows.h>

// The platform interface has functions of these names; the Windows headers
// would turn them into the W functions.
#undef DeleteFile
#undef SetFileAttributes

#include <string>
#include <string_view>
#include <utility>

namespace platform::win32 {

// wchar_t and char16_t are both UTF-16 code units here; texts are copied
// unit by unit, never reinterpreted.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be UTF-16 on Windows");

inline std::wstring ToWide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
inline std::u16string FromWide(std::wstring_view w) { return std::u16string(w.begin(), w.end()); }
inline std::u16string FromWide(const wchar_t* w) { return w ? FromWide(std::wstring_view(w)) : std::u16string(); }

// A path as the Windows functions take it: "/" becomes "\\".
std::wstring NativePath(std::u16string_view path);
// The absolute form of a path (GetFullPathNameW); the path itself when that fails.
std::wstring FullPath(std::u16string_view path);
// The extended form of the full path (`\\?\C:\...`, `\\?\UNC\...`), without a
// trailing separator: no length limit, no further interpretation of names.
std::wstring ExtendedPath(std::u16string_view path);

// Owns one kernel handle.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Closes the handle; false when closing failed (for files: the last write).
  bool reset() {
    bool ok = true;
    if (valid()) ok = ::CloseHandle(h_) != FALSE;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace platform::win32
