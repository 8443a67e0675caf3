// The plain setting object: values in one settings file, no defaults and no
// companion flags.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "settings/setting.h"
#include "settings/setting_value.h"

namespace settings {

class CSettingNotify;
class CSettingStore;

class CSettingBase : public ISetting, public std::enable_shared_from_this<CSettingBase> {
 public:
  CSettingBase();
  ~CSettingBase() override;
  CSettingBase(const CSettingBase&) = delete;
  CSettingBase& operator=(const CSettingBase&) = delete;

  void AddObserver(const char16_t* key, ISettingObserver* observer) override;
  void RemoveObserver(const char16_t* key, ISettingObserver* observer) override;
  int GetValueType(const char16_t* key) override;

  bool SetBool(const char16_t* key, bool value) override;
  bool SetString(const char16_t* key, const char16_t* text, uint32_t length) override;
  bool SetDouble(const char16_t* key, double value) override;
  bool SetInt32(const char16_t* key, int32_t value) override;
  bool SetUInt32(const char16_t* key, uint32_t value) override;
  bool SetInt64(const char16_t* key, int64_t value) override;
  bool SetUInt64(const char16_t* key, uint64_t value) override;

  bool GetBool(const char16_t* key, bool* out) override;
  bool GetString(const char16_t* key, char16_t* buffer, uint32_t* length) override;
  bool GetDouble(const char16_t* key, double* out) override;
  bool GetInt32(const char16_t* key, int32_t* out) override;
  bool GetUInt32(const char16_t* key, uint32_t* out) override;
  bool GetInt64(const char16_t* key, int64_t* out) override;
  bool GetUInt64(const char16_t* key, uint64_t* out) override;

  bool GetEFlag(const char16_t* key, bool* out) override;
  bool SetEFlag(const char16_t* key, bool value) override;
  bool GetModifiedFlag(const char16_t* key, bool* out) override;

  void Open(const char16_t* directory, const char16_t* file_name) override;

  // The store behind this object; the same store for the object's life.
  std::shared_ptr<CSettingStore> store() const;
  // The file name given to the last Open.
  std::u16string file_name() const;

 protected:
  // The steps of every typed set: store `value` under `key` unless it holds
  // an equal value; on a change notify, then save. True for every non-null key.
  bool SetValue(const std::u16string& key, SettingValue value);

  template <typename T>
  bool GetValue(const char16_t* key, T* out);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<CSettingStore> store_;  // guarded by mutex_
  std::u16string file_name_;              // guarded by mutex_

  // Constant after construction.
  const std::shared_ptr<CSettingNotify> notify_;
};

}  // namespace settings
