#pragma once

#include <string_view>

namespace platform {

// Case-sensitive comparison in the user's default locale (VarBstrCmp with
// the user's locale and no flags): negative, 0 or positive.
int CompareInUserLocale(std::u16string_view a, std::u16string_view b);

struct UserLocaleLess {
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    return CompareInUserLocale(a, b) < 0;
  }
};

}  // namespace platform
