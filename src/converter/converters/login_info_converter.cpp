/*
 * Moves one account from registry values to login settings in two steps: parse fills the value
 * map, convert writes it. The source folder only decides whether there is anything to do; the
 * auto-login name itself is read from a fixed folder under roaming application data. An empty name
 * sets a flag that makes convert write nothing. Run parse first, since convert reads only what it
 * stored.
 */
#include "converter/converters/login_info_converter.h"

#include <cstdint>

#include "converter/converters/browser_preference_converter.h"
#include "converter/converters/legacy_registry.h"
#include "converter/converters/preference_file.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "settings/setting_batch.h"
#include "settings/setting_manager.h"

namespace {

constexpr char16_t kLoginInfoKey[] = u"Software\\Qovaro\\QovaroBrowser\\LoginInfo";
constexpr char16_t kAutoLoginUser[] = u"Pref_Auto_Login_User";

void SetText(settings::ISetting& setting, const char16_t* key, const std::u16string& value) {
  setting.SetString(key, value.c_str(), static_cast<uint32_t>(value.size()));
}

}  // namespace

int CLoginInfoConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  browser_preference_path_ = source + u"\\" + CBrowserPreferenceConverter::kFileName;
  if (!platform::FileExists(browser_preference_path_)) return 0;
  if (ReadAutoLoginUser().empty()) {
    no_auto_login_ = true;
    return 1;
  }
  ReadLoginInfoValues();
  return 1;
}

std::u16string CLoginInfoConverter::ReadAutoLoginUser() const {
  std::u16string appdata;
  if (!platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata)) return std::u16string();
  CBrowserPreferenceConverter preferences;
  if (preferences.parse(appdata + u"\\qovaro\\browser\\SysData", std::u16string()) == 0) return std::u16string();
  const auto found = preferences.preferences().find(kAutoLoginUser);
  return found == preferences.preferences().end() ? std::u16string() : found->second.value;
}

int CLoginInfoConverter::ReadLoginInfoValues() {
  values_.clear();
  // A key that can neither be opened nor created leaves the map empty.
  if (const auto read = ReadLegacyRegistryTexts(kLoginInfoKey)) {
    for (const auto& value : *read) values_.insert_or_assign(value.name, value.text);
  }
  return 1;
}

std::u16string CLoginInfoConverter::Value(std::u16string_view name) const {
  // The map orders names case-sensitively while registry names ignore case, so find() could miss
  // "username" for "UserName"; hence the scan.
  for (const auto& [value_name, data] : values_) {
    if (text::EqualsNoCase(value_name, name)) return data;
  }
  return std::u16string();
}

int CLoginInfoConverter::convert(const std::u16string& /*source*/, const std::u16string& /*user*/) {
  settings::ISetting* common = settings::GetCommonSettingObject();
  // Checked before the flag, so a missing settings object gives 0 even when there is nothing to
  // write.
  if (!common) return 0;
  if (no_auto_login_) return 1;
  // The account's values reach the settings file together: a process ended
  // midway never leaves one account's name beside another's session.
  settings::SettingWriteBatch batch;
  // Names are matched without regard to case; other values are ignored, and a value absent from
  // the map leaves its setting as it was.
  for (const auto& [name, data] : values_) {
    if (text::EqualsNoCase(name, u"UserName")) {
      SetText(*common, u"login.username", data);
      SetText(*common, u"login.displayname", data);
    } else if (text::EqualsNoCase(name, u"UserID")) {
      // The bit pattern of the sign-extended number: -5 becomes 2^64 - 5.
      const int64_t id = LegacyDecimalToInt32(data);
      common->SetUInt64(u"login.userid", static_cast<uint64_t>(id));
    } else if (text::EqualsNoCase(name, u"QVUSS")) {
      SetText(*common, u"login.qvuss", data);
    }
  }
  // These two do not depend on the map, so they are written even when no value was read.
  SetText(*common, u"login.avatar", std::u16string());
  common->SetBool(u"login.is_first_login", false);
  return 1;
}
