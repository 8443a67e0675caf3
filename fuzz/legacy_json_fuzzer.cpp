// Feeds outside JSON to every reader of it: the string map's loading of one
// object, the splitting of legacy files into flat objects (as bytes and as
// UTF-16 text, each piece loaded as a record), and the loading of the
// registry file. The first byte picks the reader; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/component.h"
#include "base/strmap.h"
#include "converter/converters/flat_json.h"
#include "converter/converters/legacy_records.h"
#include "platform/file_system.h"
#include "platform/json_limits.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

constexpr char16_t kStrMapSecond[] = u"{E4689A82-711E-4DF7-8B16-39F0B94B4A77}";

void LoadRecord(std::u16string_view json) {
  const LegacyRecord record = RecordFromJson(json);
  if (!record) return;
  // Every accessor on whatever was loaded.
  (void)record->GetString(u"pattern");
  (void)record->GetInt64(u"pattern");
  (void)record->HoldsText(u"pattern");
}

void Registry(const std::string& bytes) {
  static const std::u16string hive = platform::EnvironmentRoot() + u"/registry/HKCU.json";
  static const bool folder = platform::CreateDirectories(platform::EnvironmentRoot() + u"/registry");
  if (!folder) std::abort();
  platform::WriteWholeFile(hive, bytes);
  if (auto key = platform::OpenRegistryKey(platform::RegRoot::kCurrentUser, u"Software", platform::RegAccess::kRead)) {
    for (const auto& v : key->EnumValues()) (void)v.AsString();
    (void)key->EnumSubKeys();
  }
  (void)platform::RegistryFileDamaged(platform::RegRoot::kCurrentUser);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A registry of our own, below a fresh folder.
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
      LoadRecord(text::FromUtf8(input));
      break;
    case 1:
      ForEachFlatJsonObject(std::string_view(input), [](std::string_view piece) { LoadRecord(text::FromUtf8(piece)); });
      break;
    case 2: {
      const std::u16string wide = text::FromUtf16LeBytes(input);
      ForEachFlatJsonObject(std::u16string_view(wide), [](std::u16string_view piece) { LoadRecord(piece); });
      (void)platform::JsonNestingWithin(std::u16string_view(wide));
      break;
    }
    case 3:
      Registry(input);
      break;
  }
  return 0;
}
