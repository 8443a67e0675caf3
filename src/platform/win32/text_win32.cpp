/*
 * Decodes bytes in the system's ANSI code page to UTF-16, measuring first and then converting;
 * empty, oversized or unconvertible input gives an empty string.
 */
#include "platform/win32/win32_util.h"

#include <climits>

#include "platform/text.h"

namespace text {

std::u16string FromSystemCodePage(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int len = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), len, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  if (::MultiByteToWideChar(CP_ACP, 0, bytes.data(), len, w.data(), n) != n) return {};
  return platform::win32::FromWide(w);
}

}  // namespace text
