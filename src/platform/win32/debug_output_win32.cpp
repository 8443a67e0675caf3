// The debug output on Windows: every line goes to OutputDebugStringW (seen by a debugger or
// a debug-output viewer). When the environment variable QV_LOG_FILE names a
// file, the line is also appended to it in UTF-8, which is how tests read
// the log under Wine.
#include "platform/win32/win32_util.h"

#include <cstdio>

#include "platform/debug_output_backend.h"
#include "platform/text.h"

namespace platform::backend {
namespace {

std::wstring LogFilePath() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = ::GetEnvironmentVariableW(L"QV_LOG_FILE", buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(buf, n);
}

void AppendToLogFile(const std::wstring& path, const std::string& line) {
  HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // One write per line keeps lines of concurrent processes whole.
  DWORD written = 0;
  ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(h);
}

}  // namespace

std::string DebugLogStamp() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu]", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds, ::GetCurrentProcessId());
  return stamp;
}

void EmitDebugLine(const std::string& line) {
  ::OutputDebugStringW(win32::ToWide(text::FromUtf8(line)).c_str());
  if (const std::wstring file = LogFilePath(); !file.empty()) AppendToLogFile(file, line);
}

}  // namespace platform::backend
