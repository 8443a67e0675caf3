// Feeds outside bytes to the reading of the legacy enciphered record files:
// the record document parser (plain text, as deciphered), the whole file path
// (the input enciphered with the built-in key, stored and read back), and the
// deciphering with a key text taken from the input. Every record loaded is
// read through the accessors the converters use. The first byte picks the
// path; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/component.h"
#include "base/strmap.h"
#include "converter/converters/legacy_records.h"
#include "converter/records/mars_cipher.h"
#include "converter/records/record_file.h"
#include "converter/records/record_key.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

constexpr char16_t kStrMapSecond[] = u"{E4689A82-711E-4DF7-8B16-39F0B94B4A77}";

void ParseAndRead(std::u16string_view text, RecordChecks checks) {
  LegacyRecordMap records;
  if (!ParseRecordDocument(text, records, checks)) return;
  for (const auto& [key, record] : records) {
    if (!record) std::abort();  // a stored record always has its map
    (void)record->GetString(u"url");
    (void)record->GetInt64(u"time");
    (void)record->HasKey(key);
  }
}

// The file path: encipher `plain` as the browser stored it, read it back the
// way the converters do, and parse what comes out.
void WholeFile(const std::string& plain) {
  static const std::optional<mars::KeySchedule> schedule =
      mars::KeySchedule::Create(*LegacyRecordKeyBytes(kDefaultLegacyRecordKey));
  static const std::u16string path = platform::EnvironmentRoot() + u"/records";
  std::string stored = plain;
  schedule->EncryptEcb(reinterpret_cast<uint8_t*>(stored.data()), stored.size());
  if (!platform::WriteWholeFile(path, stored)) std::abort();
  std::u16string text;
  if (!ReadEncryptedRecordFile(path, kDefaultLegacyRecordKey, text)) std::abort();
  // What was read is the plain document up to its first NUL.
  if (text != text::FromUtf8(std::string_view(plain).substr(0, plain.find('\0')))) std::abort();
  ParseAndRead(text, RecordChecks::kSkipUnusable);
}

// A key text of the input's first line, deciphering the rest.
void OtherKey(const std::string& input) {
  const size_t line = input.find('\n');
  if (line == std::string::npos) return;
  const std::u16string key = text::FromUtf8(std::string_view(input).substr(0, line));
  std::string rest = input.substr(line + 1);
  const std::string before = rest;
  if (DecipherBuffer(reinterpret_cast<uint8_t*>(rest.data()), rest.size(), key) == 0) {
    if (rest != before) std::abort();  // an unusable key leaves the buffer untouched
    return;
  }
  ParseAndRead(text::FromUtf8(std::string_view(rest).substr(0, rest.find('\0'))), RecordChecks::kNone);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char root[] = "/tmp/qvfuzz-XXXXXX";
  if (!mkdtemp(root) || setenv("QV_ENV_ROOT", root, 1) != 0) std::abort();
  base::Com::RegObject(*base::Guid::Parse(base::kStrMapFirstId), *base::Guid::Parse(kStrMapSecond),
                           u"qvcommon.dll", u"IQVStrMap_CQVStrMap");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      ParseAndRead(text::FromUtf8(input), RecordChecks::kSkipUnusable);
      break;
    case 1:
      ParseAndRead(text::FromUtf8(input), RecordChecks::kNone);
      break;
    case 2:
      WholeFile(input);
      break;
    case 3:
      OtherKey(input);
      break;
  }
  return 0;
}
