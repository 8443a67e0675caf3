/*
 * Holds the table of built-in values and puts them into stores that lack them. InstallDefaults
 * walks the table, then adds the download path, whose value depends on the user's folders, and
 * saves once at the end. It works on the store itself and not through a setting object, so
 * defaults are not held back by a SettingWriteBatch open on the thread.
 */
#include "settings/default_settings.h"

#include "platform/shell_folders.h"
#include "settings/setting_file.h"
#include "settings/setting_store.h"

namespace settings {
namespace {

// The flags are written only when the key was absent, so a value already stored keeps its own
// flags. A missing pd.adblock_level, for example, becomes Int32 1, with pd.adblock_level.e true
// and pd.adblock_level.m false.
void InstallOne(CSettingStore& store, const std::u16string& key, SettingValue value) {
  if (!store.PutIfAbsent(key, std::move(value))) return;
  store.Put(key + kEnabledSuffix, SettingValue::Bool(true));
  store.Put(key + kModifiedSuffix, SettingValue::Bool(false));
}

}  // namespace

const std::vector<DefaultSetting>& DefaultSettings() {
  // Built once, on first use, and deliberately not deleted, so the returned reference stays valid
  // even while other statics are being destroyed.
  static const auto* table = new std::vector<DefaultSetting>{
      {u"pd.show_search_bar", SettingValue::Bool(true)},
      {u"pd.check_default", SettingValue::Bool(true)},
      {u"pd.download_auto_save", SettingValue::Bool(false)},
      {u"pd.privacy_dnt", SettingValue::Bool(true)},
      {u"pd.privacy_joinx", SettingValue::Bool(true)},
      {u"pd.privacy_check_cert", SettingValue::Bool(true)},
      {u"pd.save_form_prompt", SettingValue::Bool(true)},
      {u"pd.mouse_gesture", SettingValue::Bool(true)},
      {u"pd.clear_browsing_history", SettingValue::Bool(true)},
      {u"pd.clear_download_history", SettingValue::Bool(true)},
      {u"pd.clear_cache", SettingValue::Bool(true)},
      {u"pd.clear_autocomplete", SettingValue::Bool(false)},
      {u"pd.clear_cookies", SettingValue::Bool(false)},
      {u"pd.clear_form_data", SettingValue::Bool(false)},
      {u"pd.quit_check_download", SettingValue::Bool(true)},
      {u"pd.sensitive_word_check", SettingValue::Bool(true)},
      {u"pd.quit_clear_browser_data", SettingValue::Bool(false)},
      {u"pd.enable_msg_center", SettingValue::Bool(true)},
      {u"pd.enable_smooth_scroll", SettingValue::Bool(true)},
      {u"pd.enable_auto_page", SettingValue::Bool(false)},
      {u"pd.download_tool", SettingValue::Int32(0)},
      {u"pd.adblock_level", SettingValue::Int32(1)},
      {u"pd.cleartime_range", SettingValue::Int32(0)},
      {u"pd.clear_recent_closed", SettingValue::Bool(true)},
      {u"pd.quit_check_tabs", SettingValue::Bool(true)},
      {u"pd.click_url_behavior", SettingValue::Int32(0)},
      {u"pd.show_instant_search", SettingValue::Bool(true)},
      // The key text of the legacy browser's enciphered record files.
      {u"pd.legacy_record_key", SettingValue::String(u"3D19B2E7-80F4-4A6C-9E21-5BD07C43A98F")},
  };
  return *table;
}

std::u16string DefaultDownloadFolder() {
  std::u16string folder;
  if (platform::GetKnownFolder(platform::KnownFolder::kDownloads, folder) && !folder.empty()) return folder;
  folder.clear();
  if (platform::GetKnownFolder(platform::KnownFolder::kDesktop, folder)) return folder;
  return {};
}

void InstallDefaults(CSettingStore& store) {
  for (const DefaultSetting& entry : DefaultSettings()) InstallOne(store, entry.key, entry.value);
  // Asked first so that the shell is consulted only when the path is needed. InstallOne still
  // leaves the value alone if the key appears in between.
  if (!store.Contains(kDownloadSavePathKey)) {
    InstallOne(store, kDownloadSavePathKey, SettingValue::String(DefaultDownloadFolder()));
  }
  store.Save();
}

std::u16string BookmarkStorePasswordInFile(const std::u16string& store_root) {
  ValueMap values;
  if (LoadStore(store_root + u"\\common\\settings\\default_setting.db", values)) {
    if (const auto found = values.find(kBookmarkStorePasswordKey); found != values.end()) {
      // Empty text counts as no value and falls through to the default, as do a failed load, a
      // missing key and a value of another type.
      if (const auto* text = found->second.As<std::u16string>(); text && !text->empty()) return *text;
    }
  }
  return kBookmarkStorePasswordDefault;
}

}  // namespace settings
