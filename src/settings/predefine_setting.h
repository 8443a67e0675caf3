// A setting object with built-in defaults and two companion flags per key,
// kept as bool values under key + ".e" and key + ".m" (see ISetting).
#pragma once

#include "settings/setting_base.h"

namespace settings {

class CPredefineSetting : public CSettingBase {
 public:
  CPredefineSetting() = default;

  // Every set first sets key + ".m" to true (through the same steps, so the
  // first change of a key saves the file twice), then the value.
  bool SetBool(const char16_t* key, bool value) override;
  bool SetString(const char16_t* key, const char16_t* text, uint32_t length) override;
  bool SetDouble(const char16_t* key, double value) override;
  bool SetInt32(const char16_t* key, int32_t value) override;
  bool SetUInt32(const char16_t* key, uint32_t value) override;
  bool SetInt64(const char16_t* key, int64_t value) override;
  bool SetUInt64(const char16_t* key, uint64_t value) override;

  bool GetEFlag(const char16_t* key, bool* out) override;
  bool SetEFlag(const char16_t* key, bool value) override;
  bool GetModifiedFlag(const char16_t* key, bool* out) override;

  // Opens as CSettingBase does, then installs the defaults the file lacks
  // and saves the file.
  void Open(const char16_t* directory, const char16_t* file_name) override;

 private:
  bool MarkModified(const char16_t* key);
};

}  // namespace settings
