/*
 * Composes the paths of database files below the roaming application data and keeps the callbacks
 * for account events. UserFolder maps a user id to its folder and returns an empty string when the
 * root cannot be found; the path methods then return false, while GetText falls back to its
 * default. Paths are only put together here, so no folder is created.
 */
#include "base/data_manager.h"

#include "base/format.h"
#include "platform/shell_folders.h"

namespace base {
namespace {

std::u16string UserFolder(uint64_t user_id) {
  std::u16string root;
  if (!GetUserStorePath(root)) return {};
  if (user_id == 0) return root + u"\\user_data\\default";
  return root + u"\\user_data\\" + text::Format(u"%I64u", user_id);
}

}  // namespace

bool GetUserStorePath(std::u16string& out) {
  std::u16string appdata;
  if (!platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata)) return false;
  out = appdata + u"\\Qovaro\\QovaroBrowser";
  return true;
}

DataManager& DataManager::Instance() {
  // Never deleted, so code that runs during static destruction can still use it.
  static auto* instance = new DataManager();
  return *instance;
}

std::u16string DataManager::GetText(int number, const std::u16string& def) const {
  if (number == kDownloadDbPath) {
    const std::u16string folder = UserFolder(0);
    if (!folder.empty()) return folder + u"\\download\\" + def;
  }
  return def;
}

bool DataManager::GetDbPath(int number, std::u16string& out, const std::u16string& file) const {
  if (number != kPrimaryDbPath && number != kSecondaryDbPath) return false;
  const std::u16string folder = UserFolder(0);
  if (folder.empty()) return false;
  out = folder + u"\\histroy\\" + file;
  return true;
}

bool DataManager::GetUserDbPath(int number, uint32_t user_low, uint32_t user_high, std::u16string& out,
                                const std::u16string& file) const {
  if (number != kUserDbPath) return false;
  // The high half is widened before the shift, which would otherwise exceed its 32 bits. High 1
  // and low 2 give the folder name 4294967298.
  const std::u16string folder = UserFolder((uint64_t{user_high} << 32) | user_low);
  if (folder.empty()) return false;
  out = folder + u"\\histroy\\" + file;
  return true;
}

int DataManager::AddAccountListener(Listener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = next_id_++;
  listeners_[id] = std::move(listener);
  return id;
}

void DataManager::RemoveAccountListener(int registration) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.erase(registration);
}

void DataManager::NotifyAccountEvent() {
  // Listeners run on a copy with the mutex released, so one may add or remove registrations
  // without deadlock; such changes count from the next event.
  std::map<int, Listener> copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    copy = listeners_;
  }
  for (auto& [id, l] : copy) l();
}

}  // namespace base
