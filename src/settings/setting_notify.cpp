/*
 * Keeps a list of observers per key and calls them when the key changes. map_mutex_ covers finding
 * a list and list_mutex_ its contents; the two are never held together, and neither is held during
 * a callback. Entries of lists_ are never erased, so a list that FindList returned is still the
 * one in the map after the map lock is released.
 */
#include "settings/setting_notify.h"

#include <algorithm>
#include <mutex>

namespace settings {

CSettingNotify::CSettingNotify(ISetting* owner) : owner_(owner) {}

std::shared_ptr<CSettingNotify::ObserverList> CSettingNotify::FindList(const std::u16string& key,
                                                                       bool create) {
  {
    std::shared_lock lock(map_mutex_);
    if (auto it = lists_.find(key); it != lists_.end()) return it->second;
  }
  if (!create) return nullptr;
  std::unique_lock lock(map_mutex_);
  // Another thread may have made the list in between; try_emplace keeps it.
  return lists_.try_emplace(key, std::make_shared<ObserverList>()).first->second;
}

void CSettingNotify::AddObserver(const std::u16string& key, ISettingObserver* observer) {
  if (!observer) return;
  const std::shared_ptr<ObserverList> list = FindList(key, true);
  std::unique_lock lock(list_mutex_);
  list->push_back(observer);
}

void CSettingNotify::RemoveObserver(const std::u16string& key, ISettingObserver* observer) {
  const std::shared_ptr<ObserverList> list = FindList(key, false);
  if (!list) return;
  std::unique_lock lock(list_mutex_);
  // An emptied list stays in the map and is used again by a later AddObserver for the key.
  std::erase(*list, observer);
}

void CSettingNotify::NotifyChange(const std::u16string& key) const {
  std::shared_ptr<ObserverList> list;
  {
    std::shared_lock lock(map_mutex_);
    auto it = lists_.find(key);
    if (it == lists_.end()) return;
    list = it->second;
  }
  ObserverList copy;
  {
    std::shared_lock lock(list_mutex_);
    copy = *list;
  }
  for (ISettingObserver* observer : copy) {
    try {
      observer->OnSettingChanged(owner_, key);
    } catch (...) {
      // An observer's failure is its own; the change stands.
    }
  }
}

}  // namespace settings
