// One operation's hand-over to the executer: picks the database files for the
// operation's kind and user and passes its statement on. Made once per
// operation; a query keeps its proxy alive until the results are delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/component.h"
#include "dbaccess/db_sync_operator.h"
#include "history/data_adapter.h"
#include "history/history_entity.h"
#include "history/sql_statement.h"

namespace History {

// Receives a query's visits (result code 0), newest first, on the file thread.
using HistoryResultCallback =
    std::function<void(base::HResult result, const std::vector<base::ComPtr<IHistoryEntity>>& entities)>;

class CHistoryTaskProxy : public std::enable_shared_from_this<CHistoryTaskProxy> {
 public:
  enum Kind : int { kCreate = 0, kQuery = 1, kAdd = 2, kUpdate = 3, kDelete = 4, kClear = 5 };

  // Null when the proxy cannot be made.
  static std::shared_ptr<CHistoryTaskProxy> Create(Kind kind);

  explicit CHistoryTaskProxy(Kind kind) : kind_(kind) {}

  // The user whose database statements address; 0 (the default) addresses
  // the primary database.
  void SetUser(uint64_t user_id) { user_id_ = user_id; }
  // A database path already resolved for the user; Execute then uses it
  // instead of asking the data adapter.
  void SetResolvedPath(std::u16string path) { resolved_path_ = std::move(path); }

  // Runs `statement` now on the calling thread: on the user's database (or
  // the primary one), and for deletions and clearing on the secondary one
  // too. False when no path could be found.
  bool Execute(eBrowserMode mode, const SqlStatement& statement, bool begin, bool commit);

  // Posts the query to the file thread; `callback` receives the rows of the
  // primary database and, when it differs, the secondary one, newest first.
  // False when the query could not be posted.
  bool Query(eBrowserMode mode, SqlStatement statement, HistoryResultCallback callback);

 private:
  // The executer's reader callback: turns the rows into entities.
  void ReadRows(vuzurur::IDBBatchReader* first, vuzurur::IDBBatchReader* second);
  void Deliver();

  const Kind kind_;
  uint64_t user_id_ = 0;
  std::u16string resolved_path_;

  std::mutex mutex_;
  HistoryResultCallback callback_;                         // guarded by mutex_
  std::vector<base::ComPtr<IHistoryEntity>> results_;  // guarded by mutex_
};

}  // namespace History
