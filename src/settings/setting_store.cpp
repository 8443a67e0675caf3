/*
 * Holds one object's values in memory and writes them to their file on request. A change raises
 * generation_, and Save compares that count with the one it last wrote to tell whether the file is
 * behind. mutex_ covers the short work on the map and save_mutex_ a whole save, so reads and
 * changes go on while the file is being written.
 */
#include "settings/setting_store.h"

#include "platform/file_system.h"
#include "settings/setting_notify.h"

namespace settings {

CSettingStore::CSettingStore() : writer_(&platform::WriteFileAtomic) {}

void CSettingStore::SetFileWriter(FileWriter writer) {
  std::lock_guard save_lock(save_mutex_);
  writer_ = std::move(writer);
}

bool CSettingStore::Open(const std::u16string& path) {
  ValueMap loaded;
  // The file is read before mutex_ is taken, so other threads do not wait for the disk. If reading
  // fails, the empty map still replaces the old values.
  const bool ok = LoadStore(path, loaded);
  std::lock_guard lock(mutex_);
  values_ = std::move(loaded);
  path_ = path;
  ++generation_;
  return ok;
}

std::u16string CSettingStore::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void CSettingStore::LinkNotify(std::weak_ptr<CSettingNotify> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

std::optional<SettingValue> CSettingStore::Get(const std::u16string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool CSettingStore::Contains(const std::u16string& key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

ValueMap CSettingStore::Values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool CSettingStore::Put(const std::u16string& key, SettingValue value) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) {
    if (it->second == value) return false;
    it->second = std::move(value);
  } else {
    values_.emplace(key, std::move(value));
  }
  ++generation_;
  return true;
}

std::vector<std::u16string> CSettingStore::PutAll(std::vector<std::pair<std::u16string, SettingValue>> changes) {
  std::vector<std::u16string> changed;
  std::lock_guard lock(mutex_);
  // A key given twice with different values is reported twice: on an empty store, a=1 then a=2
  // returns {a, a} and leaves 2, with a single step of generation_.
  for (auto& [key, value] : changes) {
    auto it = values_.find(key);
    if (it != values_.end()) {
      if (it->second == value) continue;
      it->second = std::move(value);
    } else {
      values_.emplace(key, std::move(value));
    }
    changed.push_back(key);
  }
  if (!changed.empty()) ++generation_;
  return changed;
}

bool CSettingStore::PutIfAbsent(const std::u16string& key, SettingValue value) {
  std::lock_guard lock(mutex_);
  if (!values_.try_emplace(key, std::move(value)).second) return false;
  ++generation_;
  return true;
}

void CSettingStore::NotifyChange(const std::u16string& key) const {
  std::shared_ptr<CSettingNotify> notify;
  {
    std::lock_guard lock(mutex_);
    // The shared_ptr keeps the notifier alive through the callbacks, which run after mutex_ is
    // released.
    notify = notify_.lock();
  }
  if (notify) notify->NotifyChange(key);
}

bool CSettingStore::Save() {
  std::lock_guard save_lock(save_mutex_);
  ValueMap values;
  std::u16string path;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    values = values_;
    path = path_;
    generation = generation_;
  }
  // A save that finished while this one waited may have written this very
  // state already.
  if (saved_generation_ == generation) return true;
  if (path.empty()) return false;
  if (!writer_(path, EncodeSettingFile(values))) return false;
  // Records the generation that was copied, not the current one. If 7 was copied and a Put made it
  // 8 during the write, the next Save compares 7 with 8 and writes again.
  saved_generation_ = generation;
  return true;
}

}  // namespace settings
