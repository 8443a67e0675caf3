#include "converter/converters/user_preference_converter.h"

#include <cstdint>
#include <string_view>

#include "converter/converters/browser_preference_converter.h"
#include "converter/converters/login_info_converter.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "settings/setting_batch.h"
#include "settings/setting_manager.h"

namespace {

constexpr char16_t kDefaultUserPrefix[] = u"0A73B7929C9546628F097CEEACA6E079";
constexpr char16_t kUserFileName[] = u"userpref_v2";
// The download folder history keeps this many folders of the legacy list.
constexpr size_t kKeptDownloadFolders = 5;

// In the order of the engine index.
constexpr const char16_t* kSearchHosts[] = {u"search.qovaro.com", u"www.baidu.com", u"www.bing.com", u"www.google.com"};

std::u16string HexOfText(std::u16string_view s) { return text::BytesToHex16(text::ToUtf16LeBytes(s)); }

bool Contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }

std::u16string RoamingAppData() {
  std::u16string appdata;
  if (!platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata)) appdata.clear();
  return appdata;
}

// Applies the preferences to the settings. Other entries are read by their
// exact name; an absent one counts as the empty text.
class PreferenceRules {
 public:
  PreferenceRules(const PreferenceMap& preferences, settings::ISetting& user)
      : preferences_(preferences), user_(user) {}

  void Apply(const PreferenceEntry& entry) {
    const std::u16string& name = entry.name;
    const std::u16string& value = entry.value;
    if (Is(name, u"startMethod")) {
      int32_t show = LegacyDecimalToInt32(value);
      if (show == 3) show = 1;
      user_.SetInt32(u"pd.startup_show_type", show);
      std::u16string home = Text(u"homePage");
      if (Contains(home, u"option")) {
        home = u"zivizedir://settings/";
      } else if (Contains(home, u"tabpage")) {
        home = u"zivizedir://newtab/";
      }
      SetText(u"pd.startup_show_url", home);
    } else if (Is(name, u"Pref_Name_Set_Default_Browser")) {
      user_.SetBool(u"pd.check_default", Is(value, u"true"));
    } else if (Is(name, u"Pref_FavoBar_State")) {
      user_.SetBool(u"pd.show_bookmark_bar", Is(value, u"true"));
    } else if (Is(name, u"Pref_HomeBtn_State")) {
      user_.SetBool(u"pd.show_home_button", Is(value, u"true"));
    } else if (Is(name, u"defaultSearchEngine")) {
      for (int32_t index = 0; index < static_cast<int32_t>(std::size(kSearchHosts)); ++index) {
        if (Is(value, kSearchHosts[index])) user_.SetInt32(u"pd.search_engine", index);
      }
    } else if (Is(name, u"tabMethod")) {
      // The legacy and the new setting count the other way round; the
      // remainder keeps the sign of the sum, as the legacy browser computed it.
      const int64_t v = int64_t{LegacyDecimalToInt32(value)} + 1;
      user_.SetInt32(u"pd.click_url_behavior", static_cast<int32_t>(v % 2));
    } else if (Is(name, u"isShowTabCloseTip")) {
      user_.SetBool(u"pd.quit_check_tabs", Is(value, u"1"));
    } else if (Is(name, u"Pref_Download_Use_Last_dir")) {
      const bool ask_never = Is(value, u"false");
      user_.SetBool(u"pd.download_auto_save", ask_never);
      if (ask_never) {
        // An empty special folder would replace the browser's Downloads
        // folder with no folder at all.
        const std::u16string folder = Text(u"Pref_Download_Special_dir");
        if (!folder.empty()) SetText(u"pd.download_save_path", folder);
      } else {
        settings::SaveDownloadPathHistory(
            CUserPreferenceConverter::ParseDirectoryList(Text(u"Pref_Download_Dir_list"), kKeptDownloadFolders));
      }
    } else if (Is(name, u"isSavePassword")) {
      user_.SetBool(u"pd.save_form_prompt", Is(value, u"true"));
    } else if (Is(name, u"isOpenPopIntercept") || Is(name, u"isOpenAdvertFilter")) {
      const int32_t level =
          (Is(Text(u"isOpenPopIntercept"), u"true") ? 1 : 0) + (Is(Text(u"isOpenAdvertFilter"), u"true") ? 1 : 0);
      user_.SetInt32(u"pd.adblock_level", level);
    }
  }

 private:
  static bool Is(std::u16string_view a, std::u16string_view b) { return text::EqualsNoCase(a, b); }

  std::u16string Text(const char16_t* name) const {
    const auto found = preferences_.find(name);
    return found == preferences_.end() ? std::u16string() : found->second.value;
  }
  void SetText(const char16_t* key, const std::u16string& value) {
    user_.SetString(key, value.c_str(), static_cast<uint32_t>(value.size()));
  }

  const PreferenceMap& preferences_;
  settings::ISetting& user_;
};

}  // namespace

std::u16string CUserPreferenceConverter::LegacyUserFolderName() {
  CLoginInfoConverter login;
  if (login.parse(RoamingAppData() + u"\\qovaro\\browser\\SysData", std::u16string()) == 0) return std::u16string();
  if (login.no_auto_login()) return kDefaultUserPrefix + HexOfText(platform::GetCurrentUserName());
  return HexOfText(login.Value(u"UserID"));
}

int CUserPreferenceConverter::parse(const std::u16string& /*source*/, const std::u16string& /*user*/) {
  const std::u16string appdata = RoamingAppData();
  user_file_ = appdata + u"\\Qovaro\\browser\\UserData\\" + LegacyUserFolderName() + u"\\" + kUserFileName;
  browser_file_ = appdata + u"\\Qovaro\\browser\\SysData\\" + CBrowserPreferenceConverter::kFileName;
  if (!platform::FileExists(user_file_) || !platform::FileExists(browser_file_)) return 0;
  preferences_.clear();
  for (const auto* path : {&user_file_, &browser_file_}) {
    const auto bytes = ReadPlainFile(*path);
    if (!bytes || !ParsePreferenceDocument(*bytes, preferences_)) return 0;
  }
  return 1;
}

int CUserPreferenceConverter::convert(const std::u16string& /*source*/, const std::u16string& /*user*/) {
  settings::ISetting* user = settings::GetUserSettingObject();
  if (!user) return 0;
  // The preferences reach the settings files together: a process ended
  // midway leaves the earlier values, not some of the new ones.
  settings::SettingWriteBatch batch;
  PreferenceRules rules(preferences_, *user);
  for (const auto& [name, entry] : preferences_) rules.Apply(entry);
  return 1;
}

std::vector<std::u16string> CUserPreferenceConverter::ParseDirectoryList(const std::u16string& list,
                                                                          size_t max_names) {
  std::vector<std::u16string> folders;
  // Each name follows exactly two characters: the bracket or a comma, then
  // its opening quote. One pass over the text, nothing of it copied but the
  // names taken.
  size_t rest = 0;  // where the text after the previous name's closing quote starts
  while (folders.size() < max_names && rest <= list.size() && list.size() - rest > 2) {
    const size_t first = rest + 2;
    const size_t quote = list.find(u'"', first);
    if (quote == std::u16string::npos) break;
    std::u16string folder;
    for (size_t i = first; i < quote; ++i) {
      if (list[i] == u'\\') {
        if (++i == quote) break;
      }
      folder += list[i];
    }
    folders.push_back(std::move(folder));
    rest = quote + 1;
  }
  return folders;
}
