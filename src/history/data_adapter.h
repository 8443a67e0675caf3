// Where the history databases are: the browser mode and a user id turned into
// database paths through the browser's data manager. Also a listener for
// account log-in and log-out events.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace History {

// The browser mode every operation carries (0 or 1). Both modes address the
// same files.
enum eBrowserMode : int32_t {
  kBrowserModeNormal = 0,
  kBrowserModeSecond = 1,
};

inline constexpr char16_t kHistoryDbFile[] = u"history.db";

// Account events as the data manager delivers them.
class IEventListener {
 public:
  virtual ~IEventListener() = default;
  virtual const char16_t* InterfaceName() const = 0;
  virtual const char16_t* ListenerName() const = 0;
  virtual void OnLogin(uint32_t account_low, uint32_t account_high) = 0;
  virtual void OnLogout() = 0;
  virtual void OnOtherEvent() = 0;
};

// One per process, created on first use and never destroyed. Thread-safe.
class CHistoryDataAdapter final : public IEventListener {
 public:
  static CHistoryDataAdapter& Instance();

  // False when the data manager gives no path.
  bool GetPrimaryPath(eBrowserMode mode, std::u16string& out) const;
  bool GetSecondaryPath(eBrowserMode mode, std::u16string& out) const;
  bool GetUserPath(eBrowserMode mode, uint64_t user_id, std::u16string& out) const;
  // The database that statements for `user_id` address: the user's own for a
  // non-zero id, the primary one for 0.
  bool GetStorePath(eBrowserMode mode, uint64_t user_id, std::u16string& out) const;

  const char16_t* InterfaceName() const override { return u"IAccountLoginEvent"; }
  const char16_t* ListenerName() const override { return u"CHistoryDataAdapter"; }
  void OnLogin(uint32_t account_low, uint32_t account_high) override;
  void OnLogout() override;
  void OnOtherEvent() override {}
  // The account of the last log-in; 0 when nobody is logged in.
  uint64_t AccountId() const;

  // Test hook: while set, the secondary path is `path` instead of the data
  // manager's, so that primary and secondary can differ.
  void SetSecondaryPathForTesting(std::optional<std::u16string> path);

 private:
  CHistoryDataAdapter() = default;

  mutable std::mutex mutex_;
  uint32_t account_low_ = 0;                          // guarded by mutex_
  uint32_t account_high_ = 0;                         // guarded by mutex_
  std::optional<std::u16string> secondary_override_;  // guarded by mutex_
};

}  // namespace History
