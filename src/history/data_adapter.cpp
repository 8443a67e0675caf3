/*
 * Finds where history.db lives by asking base::DataManager, except when a path set for tests
 * replaces the secondary one. The browser mode is accepted but does not affect the result, and
 * GetStorePath chooses between the user's path and the primary one by id alone. Log-in events only
 * update the stored account halves, which no path method reads, so callers pass the user id
 * themselves.
 */
#include "history/data_adapter.h"

#include "base/data_manager.h"

namespace History {

CHistoryDataAdapter& CHistoryDataAdapter::Instance() {
  // Function-local statics are created once under the runtime's lock.
  static auto* instance = new CHistoryDataAdapter();
  return *instance;
}

bool CHistoryDataAdapter::GetPrimaryPath(eBrowserMode /*mode*/, std::u16string& out) const {
  return base::DataManager::Instance().GetDbPath(base::DataManager::kPrimaryDbPath, out, kHistoryDbFile);
}

bool CHistoryDataAdapter::GetSecondaryPath(eBrowserMode /*mode*/, std::u16string& out) const {
  {
    // The inner scope releases mutex_ before the data manager is called.
    std::lock_guard<std::mutex> lock(mutex_);
    if (secondary_override_) {
      out = *secondary_override_;
      return true;
    }
  }
  return base::DataManager::Instance().GetDbPath(base::DataManager::kSecondaryDbPath, out, kHistoryDbFile);
}

bool CHistoryDataAdapter::GetUserPath(eBrowserMode /*mode*/, uint64_t user_id, std::u16string& out) const {
  // The id is passed as its low half, then its high half: 0x0000000200000005 becomes 5 and 2.
  return base::DataManager::Instance().GetUserDbPath(base::DataManager::kUserDbPath,
                                                         static_cast<uint32_t>(user_id & 0xFFFFFFFFu),
                                                         static_cast<uint32_t>(user_id >> 32), out, kHistoryDbFile);
}

bool CHistoryDataAdapter::GetStorePath(eBrowserMode mode, uint64_t user_id, std::u16string& out) const {
  return user_id != 0 ? GetUserPath(mode, user_id, out) : GetPrimaryPath(mode, out);
}

void CHistoryDataAdapter::OnLogin(uint32_t account_low, uint32_t account_high) {
  std::lock_guard<std::mutex> lock(mutex_);
  account_low_ = account_low;
  account_high_ = account_high;
}

void CHistoryDataAdapter::OnLogout() {
  std::lock_guard<std::mutex> lock(mutex_);
  account_low_ = 0;
  account_high_ = 0;
}

uint64_t CHistoryDataAdapter::AccountId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Widening before the shift keeps the high bits: high 2 and low 5 give 8589934597.
  return (uint64_t{account_high_} << 32) | account_low_;
}

void CHistoryDataAdapter::SetSecondaryPathForTesting(std::optional<std::u16string> path) {
  std::lock_guard<std::mutex> lock(mutex_);
  secondary_override_ = std::move(path);
}

}  // namespace History
