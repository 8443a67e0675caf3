/*
 * Keeps a mutex-guarded table of syncers by id and a reverse index from data type to ids.
 * Registering and unregistering change both under one lock, so a lookup sees them in agreement.
 * Both accessors at the end return the same object, seen through different interfaces.
 */
#include "bookmarks/sync/sync_manager.h"

#include <algorithm>

namespace Sync {

int CSyncManager::RegisterSyncer(const std::vector<int32_t>& data_types, CCloudSyncer* syncer, uint32_t& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Incremented before use, so the first id is 1.
  id = ++counter_;
  registrations_[id] = Registration{syncer, data_types};
  for (int32_t type : data_types) by_data_type_[type].push_back(id);
  return 0;
}

int CSyncManager::UnregisterSyncer(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return 0;
  for (int32_t type : it->second.data_types) {
    auto list = by_data_type_.find(type);
    if (list == by_data_type_.end()) continue;
    list->second.erase(std::remove(list->second.begin(), list->second.end(), id), list->second.end());
    // A type whose last registration goes loses its entry too.
    if (list->second.empty()) by_data_type_.erase(list);
  }
  registrations_.erase(it);
  return 0;
}

// No sync service is attached: nothing can be carried.
bool CSyncManager::SendRequest(const std::string&) { return false; }
void CSyncManager::SetAccountParam(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void CSyncManager::ResetAccountParam() {}

void CSyncManager::SetNotifyTarget(void* target) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first target wins; replacing it takes a ClearNotifyTarget first.
  if (!notify_target_) notify_target_ = target;
}

void CSyncManager::ClearNotifyTarget() {
  std::lock_guard<std::mutex> lock(mutex_);
  notify_target_ = nullptr;
}

// Returns a copy, so the caller walks it unlocked. An id may be unregistered meanwhile; SyncerOf
// then gives null.
std::vector<uint32_t> CSyncManager::RegistrationsFor(int32_t data_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = by_data_type_.find(data_type);
  return it == by_data_type_.end() ? std::vector<uint32_t>{} : it->second;
}

CCloudSyncer* CSyncManager::SyncerOf(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = registrations_.find(id);
  return it == registrations_.end() ? nullptr : it->second.syncer;
}

CSyncManager* GetSyncManager() {
  // Created once, kept to the end of the process (syncers may unregister
  // from static destructors).
  static CSyncManager* const manager = new CSyncManager();
  return manager;
}

IErrorNotifyService* GetErrorNotifyService() { return GetSyncManager(); }

}  // namespace Sync
