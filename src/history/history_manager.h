// The browser's history manager: adds, updates, pages through, searches and
// deletes visits in the table "history". Every operation builds one statement
// and hands it to a task proxy: statements have run when the operation
// returns, queries run later on the file thread and deliver there.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/component.h"
#include "history/data_adapter.h"
#include "history/history_entity.h"
#include "history/sql_statement.h"
#include "history/task_proxy.h"

namespace History {

// {CF23247A-35CB-410C-908D-2564334E5FFC}
inline constexpr base::Guid kIHistoryManagerId{
    0xCF23247A, 0x35CB, 0x410C, {0x90, 0x8D, 0x25, 0x64, 0x33, 0x4E, 0x5F, 0xFC}};
// {E63B1AD5-37A9-412B-B58B-EE6A3863E46F}
inline constexpr base::Guid kIHistoryObserverMgrId{
    0xE63B1AD5, 0x37A9, 0x412B, {0xB5, 0x8B, 0xEE, 0x6A, 0x38, 0x63, 0xE4, 0x6F}};

// Result of an operation that did nothing (no address, no search word, ...).
inline constexpr base::HResult kNothingDone = 1;

// Field flags of UpdateHistory.
inline constexpr uint32_t kUpdateTitle = 0x2;
inline constexpr uint32_t kUpdateAcctime = 0x4;

// Minimum number of visits in all for an address to be "most visited".
inline constexpr int64_t kMostVisitedMinimum = 30;

// Watches the history. The manager keeps a reference to every observer it
// lists; this program sends them no notifications.
class IHistoryObserver : public base::IUnknownObject {};

// Results: base::kOk when the work was handed over, kNothingDone when
// nothing was done, base::kInvalidArg for a range that ends before it
// starts. Whether the SQL succeeded is not reported.
class IHistoryManager : public base::IUnknownObject {
 public:
  // One visit of the entity's address on the entity's day (trailing and
  // leading spaces and slashes of the address do not count): hitcount 1 for
  // the first, the previous count plus 1 for every further one. The entity's
  // id and hitcount are not used. `begin` / `commit` open and close a
  // transaction around a batch of adds (also when this visit is refused);
  // the thread that begins a batch must end it with `commit`.
  virtual base::HResult AddHistory(eBrowserMode mode, const tagHistoryEntity& entity, bool begin, bool commit) = 0;
  // Sets the fields named by `fields` (kUpdateTitle, kUpdateAcctime) on every
  // row of the entity's address.
  virtual base::HResult UpdateHistory(eBrowserMode mode, const tagHistoryEntity& entity, uint32_t fields) = 0;
  virtual base::HResult ClearHistory(eBrowserMode mode) = 0;
  // Rows first .. end-1, newest first.
  virtual base::HResult GetHistory(eBrowserMode mode, int32_t first, int32_t end,
                                       HistoryResultCallback callback) = 0;
  // With first == end: every row whose address or title holds the whole
  // text. Otherwise one page of the rows whose address or title holds each
  // word of the text.
  virtual base::HResult SearchHistory(eBrowserMode mode, const std::u16string& text, int32_t first, int32_t end,
                                          HistoryResultCallback callback) = 0;
  // Up to `count` addresses with at least kMostVisitedMinimum visits in all.
  virtual base::HResult GetMostVisited(eBrowserMode mode, int32_t count, HistoryResultCallback callback) = 0;
  virtual base::HResult DeleteByUrlAndDay(eBrowserMode mode, const std::u16string& url, int64_t accday) = 0;
  virtual base::HResult DeleteByGuid(eBrowserMode mode, const std::u16string& guid) = 0;
  virtual base::HResult DeleteByKeywords(eBrowserMode mode, const std::u16string& text) = 0;
  virtual base::HResult DeleteByTimeRange(eBrowserMode mode, int64_t from, int64_t to) = 0;
  // Rows whose address or title holds the text (without its spaces) and
  // whose time lies in [from, to].
  virtual base::HResult DeleteByKeywordAndTime(eBrowserMode mode, const std::u16string& text, int64_t from,
                                                   int64_t to) = 0;
  // The user whose database adds address (0: the primary database).
  virtual base::HResult SetUser(eBrowserMode mode, uint64_t user_id) = 0;
  ~IHistoryManager() override = default;
  // Creates the table in the primary database and again on every account
  // event of the data manager.
  virtual base::HResult Init() = 0;
  // Stops listening and closes the executer's databases (on the file thread).
  virtual base::HResult Uninit() = 0;
};

class IHistoryObserverMgr : public base::IUnknownObject {
 public:
  // kNothingDone for a null or already listed observer.
  virtual base::HResult AddObserver(IHistoryObserver* observer) = 0;
  virtual base::HResult RemoveObserver(IHistoryObserver* observer) = 0;
};

class CHistoryManager final : public IHistoryManager, public IHistoryObserverMgr {
 public:
  // Created without a reference, user or registration.
  CHistoryManager() = default;
  ~CHistoryManager() override;
  CHistoryManager(const CHistoryManager&) = delete;
  CHistoryManager& operator=(const CHistoryManager&) = delete;

  base::HResult QueryInterface(const base::Guid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  base::HResult AddHistory(eBrowserMode mode, const tagHistoryEntity& entity, bool begin, bool commit) override;
  base::HResult UpdateHistory(eBrowserMode mode, const tagHistoryEntity& entity, uint32_t fields) override;
  base::HResult ClearHistory(eBrowserMode mode) override;
  base::HResult GetHistory(eBrowserMode mode, int32_t first, int32_t end, HistoryResultCallback callback) override;
  base::HResult SearchHistory(eBrowserMode mode, const std::u16string& text, int32_t first, int32_t end,
                                  HistoryResultCallback callback) override;
  base::HResult GetMostVisited(eBrowserMode mode, int32_t count, HistoryResultCallback callback) override;
  base::HResult DeleteByUrlAndDay(eBrowserMode mode, const std::u16string& url, int64_t accday) override;
  base::HResult DeleteByGuid(eBrowserMode mode, const std::u16string& guid) override;
  base::HResult DeleteByKeywords(eBrowserMode mode, const std::u16string& text) override;
  base::HResult DeleteByTimeRange(eBrowserMode mode, int64_t from, int64_t to) override;
  base::HResult DeleteByKeywordAndTime(eBrowserMode mode, const std::u16string& text, int64_t from,
                                           int64_t to) override;
  base::HResult SetUser(eBrowserMode mode, uint64_t user_id) override;
  base::HResult Init() override;
  base::HResult Uninit() override;

  base::HResult AddObserver(IHistoryObserver* observer) override;
  base::HResult RemoveObserver(IHistoryObserver* observer) override;

 private:
  base::HResult RunStatement(CHistoryTaskProxy::Kind kind, eBrowserMode mode, const SqlStatement& statement,
                                 bool begin = false, bool commit = false);
  // The database an add for `user_id` goes to; empty when the proxy should
  // resolve it itself.
  std::u16string BatchPath(eBrowserMode mode, uint64_t user_id, bool begin, bool commit);
  base::HResult RunQuery(eBrowserMode mode, SqlStatement statement, HistoryResultCallback callback);
  // The SELECT (its rows are read and dropped), then the DELETE.
  base::HResult RunDelete(eBrowserMode mode, SqlStatement select, const SqlStatement& remove);
  void CreateTables();

  std::atomic<uint32_t> refs_{0};
  std::atomic<uint64_t> user_id_{0};

  std::mutex mutex_;
  std::vector<IHistoryObserver*> observers_;  // guarded by mutex_; one reference each
  std::optional<int> listener_registration_;  // guarded by mutex_
  // The database of the batch of adds under way (from the add that begins it
  // to the one that commits it), resolved once: a batch's transaction belongs
  // to one database.
  std::optional<std::pair<uint64_t, std::u16string>> batch_path_;  // guarded by mutex_
};

}  // namespace History
