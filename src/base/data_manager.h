// The browser's data manager: where its stores live.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <map>

namespace base {

// Misc::GetUserStorePath: the folder under which the current user's browser
// data lives (roaming application data + "\\Qovaro\\QovaroBrowser").
bool GetUserStorePath(std::u16string& out);

class DataManager {
 public:
  // Text values by number.
  static constexpr int kDownloadDbPath = 274;
  // Database paths by number.
  static constexpr int kSecondaryDbPath = 3;
  static constexpr int kPrimaryDbPath = 4;
  static constexpr int kUserDbPath = 10;

  static DataManager& Instance();

  // The text value `number`; `def` when the number has no value. For
  // kDownloadDbPath: the default user's download folder joined with `def`.
  std::u16string GetText(int number, const std::u16string& def) const;

  // The path of the database file `file` of store `number` (primary or
  // secondary): the default user's history folder joined with `file`.
  bool GetDbPath(int number, std::u16string& out, const std::u16string& file) const;
  // The path of the database file `file` of the user `user_id` (kUserDbPath);
  // user 0 is the default user.
  bool GetUserDbPath(int number, uint32_t user_low, uint32_t user_high, std::u16string& out,
                     const std::u16string& file) const;

  // Account events (log-in, log-out): listeners are called on every event.
  using Listener = std::function<void()>;
  int AddAccountListener(Listener listener);
  void RemoveAccountListener(int registration);
  void NotifyAccountEvent();

 private:
  DataManager() = default;
  mutable std::mutex mutex_;
  std::map<int, Listener> listeners_;  // guarded by mutex_
  int next_id_ = 1;                    // guarded by mutex_
};

}  // namespace base
