// The values of one setting object and the file that keeps them.
//
// Thread-safe. Every change goes through Put or PutIfAbsent; Save writes the
// whole map. Saves of one store never overlap, and a save writes the map as
// it is when the save starts, so once every Save has returned the file holds
// the last value set for each key. A file is replaced atomically: a failed
// save leaves the previous file in place and the values in memory, to be
// written by the next successful save.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/setting_file.h"
#include "settings/setting_value.h"

namespace settings {

class CSettingNotify;

class CSettingStore {
 public:
  // Replaces the file at `path` with `bytes`; true on success.
  using FileWriter = std::function<bool(const std::u16string& path, std::string_view bytes)>;

  CSettingStore();
  CSettingStore(const CSettingStore&) = delete;
  CSettingStore& operator=(const CSettingStore&) = delete;

  // Binds the store to the file at `path` and replaces its values with the
  // file's. False when the file could not be read; the store is then empty
  // and its next save replaces the file.
  bool Open(const std::u16string& path);
  std::u16string path() const;

  // The notifier that NotifyChange hands changes to (not owned).
  void LinkNotify(std::weak_ptr<CSettingNotify> notify);

  // A copy of the value of `key`, if any.
  std::optional<SettingValue> Get(const std::u16string& key) const;
  bool Contains(const std::u16string& key) const;
  // A copy of all values.
  ValueMap Values() const;

  // Stores `value` under `key` unless the key holds an equal value already.
  // True when the map changed. Neither notifies nor saves.
  bool Put(const std::u16string& key, SettingValue value);
  // Stores every value of `changes` in one step (a save that runs at the
  // same time writes all of them or none). The keys whose value changed, in
  // order.
  std::vector<std::u16string> PutAll(std::vector<std::pair<std::u16string, SettingValue>> changes);
  // Stores `value` only when `key` holds nothing. True when it did.
  bool PutIfAbsent(const std::u16string& key, SettingValue value);

  // Hands `key` to the linked notifier's observers. Call with no lock held.
  void NotifyChange(const std::u16string& key) const;

  // Writes the whole map to the file. False when the store is not bound to
  // a file or the write failed.
  bool Save();

  // Replaces the writer (by default platform::WriteFileAtomic), for tests
  // that inject faults. The writer runs under the save lock, with no other
  // lock of the store held.
  void SetFileWriter(FileWriter writer);

 private:
  mutable std::mutex mutex_;
  ValueMap values_;                       // guarded by mutex_
  std::u16string path_;                   // guarded by mutex_
  std::weak_ptr<CSettingNotify> notify_;  // guarded by mutex_
  // Counts every change of values_ and path_; never goes back.
  uint64_t generation_ = 0;  // guarded by mutex_

  // Serialises Save. Taken before mutex_, never while holding it.
  std::mutex save_mutex_;
  // The generation whose state the file holds, after a successful save.
  std::optional<uint64_t> saved_generation_;  // guarded by save_mutex_
  FileWriter writer_;                         // guarded by save_mutex_
};

}  // namespace settings
