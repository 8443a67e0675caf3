// The setting manager: the process-wide owner of the four setting objects.
//
//   object               class               file                  folder
//   GetCustomSetting     CSettingBase        custom_setting.db     common
//   GetDefaultSetting    CPredefineSetting   default_setting.db    common
//   GetUserCustomSetting CSettingBase        custom_setting.db     user
//   GetUserSetting       CPredefineSetting   user_setting.db       user
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "settings/setting.h"

namespace settings {

class CSettingBase;

class ISettingManager {
 public:
  // Creates and opens the four objects for the account `id` (0 for none).
  virtual void Init(int64_t id) = 0;
  // Does nothing.
  virtual void Reserved1() = 0;
  // Returns false.
  virtual bool Reserved2() = 0;
  // Stores a different account id; the objects are not reopened.
  virtual void SwitchAccount(int64_t id) = 0;
  // Borrowed pointers; the manager keeps ownership.
  virtual ISetting* GetUserSetting() = 0;
  virtual ISetting* GetDefaultSetting() = 0;
  virtual ISetting* GetUserCustomSetting() = 0;
  virtual ISetting* GetCustomSetting() = 0;

 protected:
  ~ISettingManager() = default;
};

class CSettingManager final : public ISettingManager {
 public:
  // Calls Init(0).
  CSettingManager();
  ~CSettingManager();
  CSettingManager(const CSettingManager&) = delete;
  CSettingManager& operator=(const CSettingManager&) = delete;

  // A second Init opens fresh objects; the earlier ones stay alive with the
  // manager, so pointers handed out before remain valid.
  void Init(int64_t id) override;
  void Reserved1() override;
  bool Reserved2() override;
  void SwitchAccount(int64_t id) override;
  ISetting* GetUserSetting() override;
  ISetting* GetDefaultSetting() override;
  ISetting* GetUserCustomSetting() override;
  ISetting* GetCustomSetting() override;

  int64_t account_id() const;

 private:
  struct Objects {
    std::shared_ptr<CSettingBase> custom;
    std::shared_ptr<CSettingBase> defaults;
    std::shared_ptr<CSettingBase> user_custom;
    std::shared_ptr<CSettingBase> user;
  };

  mutable std::mutex mutex_;
  int64_t account_id_ = 0;        // guarded by mutex_
  Objects objects_;               // guarded by mutex_
  std::vector<Objects> retired_;  // guarded by mutex_; replaced by a later Init
};

// The process-wide manager, created on first use and never destroyed.
ISettingManager* GetSettingManager();

// GetUserSetting() / GetCustomSetting() of the process-wide manager.
ISetting* GetUserSettingObject();
ISetting* GetCommonSettingObject();

// Stores the first five of `paths` (fewer if fewer are given), joined by "|"
// in list order, as the string "dl.path_history" of `common`. An empty list
// stores the empty text. False when `common` is null.
bool SaveDownloadPathHistory(ISetting* common, const std::vector<std::u16string>& paths);
// The same on the process-wide common custom object.
bool SaveDownloadPathHistory(const std::vector<std::u16string>& paths);

}  // namespace settings
