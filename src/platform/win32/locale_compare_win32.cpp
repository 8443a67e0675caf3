#include "platform/win32/win32_util.h"

#include <climits>

#include "platform/locale_compare.h"

namespace platform {
namespace {

int RawCompare(std::u16string_view a, std::u16string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

int CompareInUserLocale(std::u16string_view a, std::u16string_view b) {
  if (a.empty() || b.empty() || a.size() > INT_MAX || b.size() > INT_MAX) return RawCompare(a, b);
  const std::wstring wa = win32::ToWide(a);
  const std::wstring wb = win32::ToWide(b);
  const int r = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, 0, wa.data(), static_cast<int>(wa.size()), wb.data(),
                                  static_cast<int>(wb.size()), nullptr, nullptr, 0);
  if (r == CSTR_LESS_THAN) return -1;
  if (r == CSTR_GREATER_THAN) return 1;
  // Texts that collate equal but differ are still different keys (and a
  // failed comparison falls back to code unit order).
  return RawCompare(a, b);
}

}  // namespace platform
