/*
 * Extends the typed setters of CSettingBase so that each records key + ".m" before it stores the
 * value. Both steps end in SetValue: outside a batch they notify and save separately, while inside
 * a SettingWriteBatch they are held and applied together. Open loads the file before the defaults
 * go in, so values from the file win.
 */
#include "settings/predefine_setting.h"

#include <string>

#include "settings/default_settings.h"
#include "settings/setting_store.h"

namespace settings {

// Goes to SetValue directly, because the overridden SetBool would call back here for the flag's
// own key without end. A null key gives false, which also stops the calling setter.
bool CPredefineSetting::MarkModified(const char16_t* key) {
  return key && SetValue(std::u16string(key) + kModifiedSuffix, SettingValue::Bool(true));
}

bool CPredefineSetting::SetBool(const char16_t* key, bool value) {
  return MarkModified(key) && CSettingBase::SetBool(key, value);
}

bool CPredefineSetting::SetString(const char16_t* key, const char16_t* text, uint32_t length) {
  // The text is tested before marking, so a null text leaves the flag untouched.
  return text && MarkModified(key) && CSettingBase::SetString(key, text, length);
}

bool CPredefineSetting::SetDouble(const char16_t* key, double value) {
  return MarkModified(key) && CSettingBase::SetDouble(key, value);
}

bool CPredefineSetting::SetInt32(const char16_t* key, int32_t value) {
  return MarkModified(key) && CSettingBase::SetInt32(key, value);
}

bool CPredefineSetting::SetUInt32(const char16_t* key, uint32_t value) {
  return MarkModified(key) && CSettingBase::SetUInt32(key, value);
}

bool CPredefineSetting::SetInt64(const char16_t* key, int64_t value) {
  return MarkModified(key) && CSettingBase::SetInt64(key, value);
}

bool CPredefineSetting::SetUInt64(const char16_t* key, uint64_t value) {
  return MarkModified(key) && CSettingBase::SetUInt64(key, value);
}

bool CPredefineSetting::GetEFlag(const char16_t* key, bool* out) {
  if (!key) return false;
  return CSettingBase::GetBool((std::u16string(key) + kEnabledSuffix).c_str(), out);
}

bool CPredefineSetting::SetEFlag(const char16_t* key, bool value) {
  return key && SetValue(std::u16string(key) + kEnabledSuffix, SettingValue::Bool(value));
}

bool CPredefineSetting::GetModifiedFlag(const char16_t* key, bool* out) {
  if (!key) return false;
  return CSettingBase::GetBool((std::u16string(key) + kModifiedSuffix).c_str(), out);
}

void CPredefineSetting::Open(const char16_t* directory, const char16_t* file_name) {
  if (!directory || !file_name) return;
  CSettingBase::Open(directory, file_name);
  InstallDefaults(*store());
}

}  // namespace settings
