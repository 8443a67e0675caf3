// The built-in defaults of the predefined stores.
#pragma once

#include <string>
#include <vector>

#include "settings/setting_value.h"

namespace settings {

class CSettingStore;

struct DefaultSetting {
  std::u16string key;
  SettingValue value;
};

inline constexpr char16_t kDownloadSavePathKey[] = u"pd.download_save_path";
inline constexpr char16_t kEnabledSuffix[] = u".e";
inline constexpr char16_t kModifiedSuffix[] = u".m";

// The password of the bookmark stores, a text in the common default settings;
// the stores fall back to this default while the setting holds none.
inline constexpr char16_t kBookmarkStorePasswordKey[] = u"bookmark.store_password";
inline constexpr char16_t kBookmarkStorePasswordDefault[] = u"Vq8#Tm3!Rz";

// That password as the common default settings of the store folder
// `store_root` hold it, read from the file without opening (and so writing)
// the settings store; the default when the file holds no text for it. For
// tools that look at stores from outside.
std::u16string BookmarkStorePasswordInFile(const std::u16string& store_root);

// The default table in installation order, without "pd.download_save_path",
// whose default is looked up when it is installed.
const std::vector<DefaultSetting>& DefaultSettings();

// The current user's Downloads folder, else the desktop folder, else empty.
std::u16string DefaultDownloadFolder();

// Enters every default whose key `store` lacks (in any type), each with
// key + ".e" = true and key + ".m" = false, straight into the map: no
// notification and no save per entry. Then saves the store, whether or not
// anything was added.
void InstallDefaults(CSettingStore& store);

}  // namespace settings
