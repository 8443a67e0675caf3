// Feeds outside bytes to the reading of the legacy preference files: the
// document parser (which decodes every record it finds), the record decoder
// on its own, and the legacy decimal reading the converters apply to values.
// The first byte picks the reader; the rest is the input (for the raw record
// reader, the record's bytes before their hexadecimal form).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/converters/preference_file.h"
#include "platform/text.h"

namespace {

void Document(std::string_view bytes) {
  PreferenceMap map;
  const bool parsed = ParsePreferenceDocument(bytes, map);
  if (!parsed && !map.empty()) std::abort();  // a failed parse adds nothing
  for (const auto& [name, entry] : map) {
    if (name != entry.name) std::abort();
    (void)LegacyDecimalToInt32(entry.value);
  }
}

void Record(std::u16string_view text) {
  const auto entry = DecodePreferenceRecord(text);
  if (!entry) return;
  if (text.size() % 2 != 0) std::abort();  // only whole bytes decode
  (void)LegacyDecimalToInt32(entry->value);
}

// The record's bytes given raw: hexadecimal digits of them always decode.
void RawRecord(std::string_view bytes) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string hex;
  for (const unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  if (!DecodePreferenceRecord(hex)) std::abort();
  Record(hex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Document(input);
      break;
    case 1:
      Record(text::FromUtf8(input));
      break;
    case 2:
      (void)LegacyDecimalToInt32(text::FromUtf8(input));
      break;
    case 3:
      RawRecord(input);
      break;
  }
  return 0;
}
