// The debug log: every line goes to OutputDebugStringW (seen by a debugger or
// a debug-output viewer). When the environment variable QV_LOG_FILE names a
// file, the line is also appended to it in UTF-8, which is how tests read
// the log under Wine.
#include "platform/win32/win32_util.h"

#include <cstdio>
#include <mutex>

#include "platform/debug_log.h"
#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_log_mutex;
DebugLogSink g_sink;  // guarded by g_log_mutex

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

void SetDebugLogSinkForTesting(DebugLogSink sink) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_sink = std::move(sink);
}

void WriteDebugLine(int level, std::string_view source_tag, int number, const std::u16string& line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_sink) {
    g_sink(level, source_tag, line);
    return;
  }
  std::u16string body = line;
  while (!body.empty() && (body.back() == u'\n' || body.back() == u'\r')) body.pop_back();

  SYSTEMTIME t;
  ::GetLocalTime(&t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] L%d ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, ::GetCurrentProcessId(), level);
  std::string out = stamp;
  out.append(source_tag);
  out += "(" + std::to_string(number) + "): ";
  out += text::ToUtf8(body);
  out += '\n';

  const std::u16string wide = text::FromUtf8(out);
  ::OutputDebugStringW(win32::ToWide(wide).c_str());
  if (const std::wstring file = LogFilePath(); !file.empty()) AppendToLogFile(file, out);
}

}  // namespace platform
