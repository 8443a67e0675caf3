#include "settings/setting.h"

namespace settings {

bool ReadString(ISetting& setting, const char16_t* key, std::u16string& out) {
  uint32_t length = 0;
  setting.GetString(key, nullptr, &length);
  // Another thread may lengthen the value between the two calls; ask again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::u16string buffer(length, u'\0');
    uint32_t capacity = length;
    if (setting.GetString(key, buffer.data(), &capacity)) {
      buffer.resize(capacity);
      out = std::move(buffer);
      return true;
    }
    if (capacity <= length) return false;  // missing, not a string, or a null key
    length = capacity;
  }
  return false;
}

}  // namespace settings
