/*
 * Owns the four setting objects and hands out borrowed pointers to them. Init builds and opens a
 * complete new set without the lock, then swaps it in under mutex_, so no getter can meet a
 * half-opened set. Replaced sets move to retired_, since callers may still hold raw pointers into
 * them. The free functions reach one process-wide manager, whose first use runs Init(0) and so
 * opens the files of the "default" account.
 */
#include "settings/setting_manager.h"

#include "platform/file_system.h"
#include "settings/predefine_setting.h"
#include "settings/setting_base.h"
#include "settings/setting_folders.h"

namespace settings {

CSettingManager::CSettingManager() { Init(0); }

CSettingManager::~CSettingManager() = default;

void CSettingManager::Init(int64_t id) {
  // The initialisers go by position: custom, defaults, user_custom, user. All four members have
  // the same pointer type, so swapping two lines would still compile and give an object the wrong
  // class.
  Objects objects{
      std::make_shared<CSettingBase>(),
      std::make_shared<CPredefineSetting>(),
      std::make_shared<CSettingBase>(),
      std::make_shared<CPredefineSetting>(),
  };
  const std::u16string common = CommonSettingsFolder();
  const std::u16string user = UserSettingsFolder(id);
  platform::CreateDirectories(common);
  platform::CreateDirectories(user);
  objects.custom->Open(common.c_str(), u"custom_setting.db");
  objects.user_custom->Open(user.c_str(), u"custom_setting.db");
  objects.defaults->Open(common.c_str(), u"default_setting.db");
  objects.user->Open(user.c_str(), u"user_setting.db");

  std::lock_guard lock(mutex_);
  account_id_ = id;
  // On the first run, from the constructor, custom is still null and nothing is retired. Each
  // later Init keeps four more objects for the manager's lifetime.
  if (objects_.custom) retired_.push_back(std::move(objects_));
  objects_ = std::move(objects);
}

void CSettingManager::Reserved1() {}

bool CSettingManager::Reserved2() { return false; }

void CSettingManager::SwitchAccount(int64_t id) {
  std::lock_guard lock(mutex_);
  account_id_ = id;
}

int64_t CSettingManager::account_id() const {
  std::lock_guard lock(mutex_);
  return account_id_;
}

ISetting* CSettingManager::GetUserSetting() {
  std::lock_guard lock(mutex_);
  return objects_.user.get();
}

ISetting* CSettingManager::GetDefaultSetting() {
  std::lock_guard lock(mutex_);
  return objects_.defaults.get();
}

ISetting* CSettingManager::GetUserCustomSetting() {
  std::lock_guard lock(mutex_);
  return objects_.user_custom.get();
}

ISetting* CSettingManager::GetCustomSetting() {
  std::lock_guard lock(mutex_);
  return objects_.custom.get();
}

ISettingManager* GetSettingManager() {
  // Created once under the initialisation lock of the local static.
  static CSettingManager* const manager = new CSettingManager();
  return manager;
}

ISetting* GetUserSettingObject() {
  ISettingManager* manager = GetSettingManager();
  return manager ? manager->GetUserSetting() : nullptr;
}

ISetting* GetCommonSettingObject() {
  ISettingManager* manager = GetSettingManager();
  return manager ? manager->GetCustomSetting() : nullptr;
}

bool SaveDownloadPathHistory(ISetting* common, const std::vector<std::u16string>& paths) {
  if (!common) return false;
  constexpr size_t kKept = 5;
  std::u16string joined;
  // With seven paths the loop stops after index 4, giving five entries and four separators. The
  // list {a, b} becomes "a|b", stored with length 3.
  for (size_t i = 0; i < paths.size() && i < kKept; ++i) {
    if (i > 0) joined += u'|';
    joined += paths[i];
  }
  return common->SetString(u"dl.path_history", joined.c_str(), static_cast<uint32_t>(joined.size()));
}

bool SaveDownloadPathHistory(const std::vector<std::u16string>& paths) {
  return SaveDownloadPathHistory(GetCommonSettingObject(), paths);
}

}  // namespace settings
