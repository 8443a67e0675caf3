/*
 * Compares two UTF-16 texts in the order of the user's locale. CompareInUserLocale widens both,
 * collates them, and falls back to comparing code points when the collation finds no difference or
 * no locale could be made.
 */
#include <locale.h>
#include <wchar.h>

#include <string>

#include "platform/locale_compare.h"

namespace platform {
namespace {

// The user's collation (LC_ALL / LC_COLLATE / LANG), made once.
locale_t UserLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

std::wstring Widen(std::u16string_view s) {
  std::wstring w;
  w.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
      // surrogate is passed on unchanged.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    w.push_back(static_cast<wchar_t>(c));
  }
  return w;
}

}  // namespace

int CompareInUserLocale(std::u16string_view a, std::u16string_view b) {
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  const int r = UserLocale() ? wcscoll_l(wa.c_str(), wb.c_str(), UserLocale()) : wa.compare(wb);
  if (r != 0) return r < 0 ? -1 : 1;
  // Texts that collate equal but differ are still different keys.
  const int raw = wa.compare(wb);
  return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

}  // namespace platform
