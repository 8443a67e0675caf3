// Feeds outside bytes to the loading of settings files: the decoder on a
// file's bytes as they stand (the digest guards the payload, so most inputs
// stop there) and on the input as a payload under its own correct digest,
// and a settings store opened on such a file and saved again. Whatever loads
// must survive being written and read back unchanged. The first byte picks
// the path; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/md5.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "settings/setting_file.h"
#include "settings/setting_store.h"

namespace {

// The input as a payload behind its digest, as the writer stores it.
std::string WithDigest(std::string_view payload) {
  const base::Md5::Digest digest = base::Md5::Of(payload);
  std::string file(reinterpret_cast<const char*>(digest.data()), digest.size());
  file.append(payload);
  return file;
}

void CheckRewrite(const settings::ValueMap& values) {
  settings::ValueMap again;
  if (!settings::DecodeSettingFile(settings::EncodeSettingFile(values), again) && !values.empty()) std::abort();
  if (again != values) std::abort();
}

void Decode(std::string_view file) {
  settings::ValueMap values;
  if (!settings::DecodeSettingFile(file, values)) {
    if (!values.empty()) std::abort();  // a failed load leaves nothing behind
    return;
  }
  CheckRewrite(values);
}

void Store(std::string_view file) {
  static const std::u16string path = platform::EnvironmentRoot() + u"/settings.dat";
  if (!platform::WriteWholeFile(path, file)) std::abort();
  settings::CSettingStore store;
  std::string saved;
  store.SetFileWriter([&saved](const std::u16string&, std::string_view bytes) {
    saved.assign(bytes);
    return true;
  });
  const bool opened = store.Open(path);
  const settings::ValueMap values = store.Values();
  if (!opened && !values.empty()) std::abort();
  // A store that opened saves what it holds; reading that gives the same.
  store.Put(u"fuzz.extra", settings::SettingValue::Int32(1));
  if (!store.Save()) std::abort();
  settings::ValueMap back;
  if (!settings::DecodeSettingFile(saved, back) || back != store.Values()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char root[] = "/tmp/qvfuzz-XXXXXX";
  if (!mkdtemp(root) || setenv("QV_ENV_ROOT", root, 1) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Decode(input);
      break;
    case 3:
      Store(WithDigest(input));
      break;
    default:
      Decode(WithDigest(input));
      break;
  }
  return 0;
}
