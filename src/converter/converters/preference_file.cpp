/*
 * Turns preference files into name-to-entry maps: the XML is parsed, each record's last attribute
 * is decoded from hexadecimal to bytes, and a bounds-checked reader takes the fields from those
 * bytes. Bad records are dropped one by one, while a broken document is refused whole. A separate
 * helper reads decimal texts with saturation.
 */
#include "converter/converters/preference_file.h"

#include <limits>
#include <pugixml.hpp>

#include "platform/file_system.h"
#include "platform/text.h"

namespace {

// Reads the fields of a decoded record front to back; once a field does not
// fit, nothing more is read.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}

  bool ReadUInt32(uint32_t& out) {
    if (!ok_ || bytes_.size() - pos_ < 4) return ok_ = false;
    out = 0;
    // Highest byte first: 2C 01 00 00 gives 0x12C, which is 300. The unsigned cast keeps bytes
    // from 0x80 up from sign-extending over the others.
    for (int i = 3; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(bytes_[pos_ + static_cast<size_t>(i)]);
    pos_ += 4;
    return true;
  }
  // A length-prefixed UTF-16LE text (an odd last byte is dropped).
  bool ReadText(std::u16string& out) {
    uint32_t length = 0;
    // Compared with the bytes left rather than as pos_ + length, which could overflow a 32-bit
    // size_t; pos_ never passes the end, so the subtraction cannot wrap.
    if (!ReadUInt32(length) || bytes_.size() - pos_ < length) return ok_ = false;
    out = text::FromUtf16LeBytes(bytes_.substr(pos_, length));
    pos_ += length;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<std::string> ReadPlainFile(const std::u16string& path) {
  auto bytes = platform::ReadRegularFile(path);
  if (!bytes) return std::nullopt;
  const size_t nul = bytes->find('\0');
  if (nul != std::string::npos) bytes->resize(nul);
  return bytes;
}

std::optional<PreferenceEntry> DecodePreferenceRecord(std::u16string_view record_text) {
  std::string bytes;
  if (!text::HexToBytes(record_text, bytes)) return std::nullopt;
  PreferenceEntry entry;
  RecordReader reader(bytes);
  uint32_t kind = 0;
  if (reader.ReadUInt32(kind)) entry.kind = static_cast<int32_t>(kind);
  // "01000000020000004100020000004200" gives kind 1, name "A" and value "B". If the value's length
  // runs past the end, kind and name are still returned.
  if (reader.ReadText(entry.name)) reader.ReadText(entry.value);
  return entry;
}

bool ParsePreferenceDocument(std::string_view bytes, PreferenceMap& map) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  if (parsed.status == pugi::status_no_document_element) {
    // Only markup without an element (blanks, a declaration, comments) is a
    // document without records; stray text ("abc", random bytes) is none.
    pugi::xml_document fragment;
    return fragment.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_fragment,
                                pugi::encoding_utf8) &&
           !fragment.first_child();
  }
  if (!parsed) return false;
  const pugi::xml_node root = doc.document_element();
  if (!root) return true;
  for (const pugi::xml_node record : root.children()) {
    if (record.type() != pugi::node_element) continue;
    const pugi::xml_attribute first = record.first_attribute();
    const pugi::xml_attribute last = record.last_attribute();
    if (!first || text::FromUtf8(first.value()).empty()) continue;
    auto entry = DecodePreferenceRecord(text::FromUtf8(last.value()));
    if (!entry) continue;
    // The map key is the decoded name, not the attribute; it is copied first because the entry
    // that keeps it is moved in the same call.
    std::u16string name = entry->name;
    map.emplace(std::move(name), std::move(*entry));
  }
  return true;
}

int32_t LegacyDecimalToInt32(std::u16string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    value = value * 10 + (s[i] - u'0');
    // Clamping at 2^31 each round keeps the product far below the int64 limit; "-9999999999" ends
    // at -2^31, "9999999999" at 2^31 - 1.
    if (value > kLimit) value = kLimit;  // saturated; more digits change nothing
  }
  if (negative) return static_cast<int32_t>(-value);  // -2^31 fits
  return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(value);
}
