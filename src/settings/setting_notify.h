// The observer registry of one setting object.
//
// Thread-safe. The registry does not own the observers. Delivery copies the
// key's list and calls the copy with no lock held, so RemoveObserver does not
// wait for a delivery already under way on another thread: an observer must
// stay alive until no change it may still receive can be in progress.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "settings/setting_observer.h"

namespace settings {

class CSettingNotify {
 public:
  // `owner` (not owned) is the setting object handed to the observers.
  explicit CSettingNotify(ISetting* owner);
  CSettingNotify(const CSettingNotify&) = delete;
  CSettingNotify& operator=(const CSettingNotify&) = delete;

  // Appends `observer` to the list of `key`; the same observer may be listed
  // more than once and is then called once per entry. Null is ignored.
  void AddObserver(const std::u16string& key, ISettingObserver* observer);
  // Removes every entry of `observer` from the list of `key`.
  void RemoveObserver(const std::u16string& key, ISettingObserver* observer);

  // Calls the observers of `key`. The caller must hold no lock of the store.
  // An exception thrown by an observer is swallowed.
  void NotifyChange(const std::u16string& key) const;

 private:
  using ObserverList = std::vector<ISettingObserver*>;

  // The list of `key`, created when missing (`create`), else null.
  std::shared_ptr<ObserverList> FindList(const std::u16string& key, bool create);

  // Constant after construction.
  ISetting* const owner_;

  mutable std::shared_mutex map_mutex_;
  std::map<std::u16string, std::shared_ptr<ObserverList>> lists_;  // guarded by map_mutex_

  // Guards the contents of every ObserverList in lists_.
  mutable std::shared_mutex list_mutex_;
};

}  // namespace settings
