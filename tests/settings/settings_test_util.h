// Shared helpers of the settings tests.
#pragma once

#include <ostream>
#include <string>

#include "settings/setting_file.h"
#include "support/temp_environment.h"

namespace settings {
// Readable failure messages.
void PrintTo(const SettingValue& value, std::ostream* os);
}  // namespace settings

namespace settings_test {

// A fresh emulated environment with one empty folder for settings files.
class SettingsFolder {
 public:
  SettingsFolder();
  // The folder as the store addresses it.
  const std::u16string& path() const { return path_; }
  // A file of the folder, as the store and as the native file system name it.
  std::u16string File(const std::u16string& name) const { return path_ + u"\\" + name; }
  std::string NativeFile(const std::string& name) const { return native_ + "/" + name; }

 private:
  qvtest::TempEnvironment env_;
  std::string native_;
  std::u16string path_;
};

// The 16-byte MD5 digest of `payload` followed by `payload`.
std::string WithDigest(const std::string& payload);

// The values a settings file holds, read with the store's decoder; empty
// when the file is missing or unreadable.
settings::ValueMap ReadValues(const std::u16string& path);

}  // namespace settings_test
