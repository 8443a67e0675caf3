#include "converter/records/record_file.h"

#include <pugixml.hpp>

#include <string>

#include "converter/records/mars_cipher.h"
#include "converter/records/record_key.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/setting_manager.h"

std::u16string ConfiguredLegacyRecordKey() {
  settings::ISettingManager* manager = settings::GetSettingManager();
  settings::ISetting* defaults = manager ? manager->GetDefaultSetting() : nullptr;
  if (defaults) {
    uint32_t length = 0;
    defaults->GetString(kLegacyRecordKeySetting, nullptr, &length);  // asks only for the length
    std::u16string value(length, u'\0');
    if (defaults->GetString(kLegacyRecordKeySetting, value.data(), &length)) return value;
  }
  return kDefaultLegacyRecordKey;
}

int DecipherBuffer(uint8_t* buffer, size_t length, std::u16string_view key_text) {
  const std::optional<std::string> key = LegacyRecordKeyBytes(key_text);
  if (!key) return 0;
  // A fresh schedule per call: no cipher state is shared between the
  // conversions that read their files at the same time.
  const std::optional<mars::KeySchedule> schedule = mars::KeySchedule::Create(*key);
  if (!schedule) return 0;
  schedule->DecryptEcb(buffer, length);
  return 1;
}

bool ReadEncryptedRecordFile(const std::u16string& path, std::u16string& text) {
  return ReadEncryptedRecordFile(path, ConfiguredLegacyRecordKey(), text);
}

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsWellFormedUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    const auto first = static_cast<unsigned char>(s[i + 1]);
    if (first < lo || first > hi) return false;
    for (size_t k = 2; k <= n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += n + 1;
  }
  return true;
}

bool ReadDeciphered(const std::u16string& path, std::u16string_view key_text, std::string& utf8) {
  if (!platform::FileExists(path)) return false;
  std::optional<std::string> bytes = platform::ReadRegularFile(path);
  if (!bytes) return false;
  if (DecipherBuffer(reinterpret_cast<uint8_t*>(bytes->data()), bytes->size(), key_text) == 0) return false;
  const size_t end = bytes->find('\0');
  if (end != std::string::npos) bytes->resize(end);
  utf8 = std::move(*bytes);
  return true;
}

}  // namespace

bool ReadEncryptedRecordFile(const std::u16string& path, std::u16string_view key_text, std::u16string& text) {
  std::string utf8;
  if (!ReadDeciphered(path, key_text, utf8)) return false;
  text = text::FromUtf8(utf8);
  return true;
}

bool ReadEncryptedRecordFileUtf8(const std::u16string& path, std::string& utf8) {
  if (!ReadDeciphered(path, ConfiguredLegacyRecordKey(), utf8)) return false;
  // Invalid sequences become U+FFFD, as in the UTF-16 text; only then is the
  // document copied.
  if (!IsWellFormedUtf8(utf8)) utf8 = text::ToUtf8(text::FromUtf8(utf8));
  return true;
}

bool AddRecord(LegacyRecordMap& records, const std::u16string& key, std::u16string_view text, RecordChecks checks) {
  if (checks == RecordChecks::kSkipUnusable && (key.empty() || text.empty())) return false;
  LegacyRecord record = base::CreateStrMap();
  if (!record) return false;
  const int status = record->LoadFromText(text);
  if (checks == RecordChecks::kSkipUnusable && status < 0) return false;
  records.insert_or_assign(key, std::move(record));
  return true;
}

bool ParseRecordDocument(std::u16string_view text, LegacyRecordMap& records, RecordChecks checks) {
  if (text.empty()) return false;
  if (text.front() == u'\xFEFF') text.remove_prefix(1);  // byte-order mark
  return ParseRecordDocumentUtf8(text::ToUtf8(text), records, checks);
}

bool ParseRecordDocumentUtf8(std::string_view utf8, LegacyRecordMap& records, RecordChecks checks) {
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);  // byte-order mark
  if (utf8.empty()) return false;
  pugi::xml_document document;
  // The default flags decode character references and skip processing
  // instructions, comments and the document type declaration.
  const pugi::xml_parse_result parsed =
      document.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  if (parsed.status == pugi::status_no_document_element) {
    // Only markup without an element (a declaration, comments) is a document
    // without records; stray text (what a wrong key deciphers to) is none.
    pugi::xml_document fragment;
    return fragment.load_buffer(utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_fragment,
                                pugi::encoding_utf8) &&
           !fragment.first_child();
  }
  if (!parsed) return false;

  const pugi::xml_node root = document.document_element();
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const pugi::xml_attribute first = child.first_attribute();
    if (!first) continue;
    const pugi::xml_attribute last = child.last_attribute();
    // The record text goes to the record as UTF-8, as the document has it.
    const std::u16string key = text::FromUtf8(first.value());
    const std::string_view record_text = last.value();
    if (checks == RecordChecks::kSkipUnusable && (key.empty() || record_text.empty())) continue;
    LegacyRecord record = base::CreateStrMap();
    if (!record) continue;
    const int status = record->LoadFromUtf8(record_text);
    if (checks == RecordChecks::kSkipUnusable && status < 0) continue;
    records.insert_or_assign(key, std::move(record));
  }
  return true;
}
