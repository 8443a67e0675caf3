#include "converter/records/record_key.h"

#include "converter/records/mars_cipher.h"

std::optional<std::string> LegacyRecordKeyBytes(std::u16string_view key_text) {
  if (key_text.size() < mars::kMinKeyBytes || key_text.size() > mars::kMaxKeyBytes || key_text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(key_text.size());
  for (char16_t c : key_text) {
    if (c == 0 || c > 0x7f) return std::nullopt;
    bytes.push_back(static_cast<char>(c));
  }
  return bytes;
}
