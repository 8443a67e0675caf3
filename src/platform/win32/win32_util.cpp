#include "platform/win32/win32_util.h"

#include <vector>

namespace platform::win32 {
namespace {

// Below this length every Windows file function takes a plain path
// (CreateDirectoryW leaves room for an 8.3 name within MAX_PATH).
constexpr size_t kPlainPathLimit = MAX_PATH - 12;

}  // namespace

std::wstring FullPath(std::u16string_view path) {
  std::wstring p;
  p.reserve(path.size());
  for (char16_t c : path) p.push_back(c == u'/' ? L'\\' : static_cast<wchar_t>(c));
  if (p.empty()) return p;
  DWORD n = ::GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return p;
  std::vector<wchar_t> buf(n);
  n = ::GetFullPathNameW(p.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return p;
  return std::wstring(buf.data(), n);
}

std::wstring ExtendedPath(std::u16string_view path) {
  std::wstring full = FullPath(path);
  while (full.size() > 1 && full.back() == L'\\' && full[full.size() - 2] != L':') full.pop_back();
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.size() >= 2 && full[1] == L':') return L"\\\\?\\" + full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return full;
}

std::wstring NativePath(std::u16string_view path) {
  std::wstring p;
  p.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const wchar_t c = path[i] == u'/' ? L'\\' : static_cast<wchar_t>(path[i]);
    // Repeated separators count as one, except the two that begin a UNC path.
    if (c == L'\\' && i > 1 && !p.empty() && p.back() == L'\\') continue;
    p.push_back(c);
  }
  if (p.size() < kPlainPathLimit || p.rfind(L"\\\\?\\", 0) == 0) return p;
  // Long paths need the extended form, which takes only full, normalised paths.
  const std::wstring full = FullPath(path);
  if (full.size() > 2 && full[1] == L':') return L"\\\\?\\" + full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return p;
}

}  // namespace platform::win32
