// The history databases' executer: one open database operator per file, kept
// for the life of the process, through which every statement and query of the
// history store runs.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dbaccess/db_sync_operator.h"
#include "history/sql_statement.h"

namespace History {

class CDataExecuter {
 public:
  // Receives the readers of one query: `first` over the path's database,
  // `second` over the second path's (null without a second path). Runs while
  // both databases are reserved for the calling thread; it must only read.
  using ReaderCallback = std::function<void(vuzurur::IDBBatchReader* first, vuzurur::IDBBatchReader* second)>;

  // The process's executer, created on first use and never destroyed.
  static CDataExecuter& Instance();

  // Runs `statement` at once on the calling thread on the database at `path`
  // and, when `second_path` is not empty, on that one too. `begin` begins a
  // transaction first, `commit` commits after. A statement with an empty text
  // only begins or commits. False when a database could not be opened or a
  // step failed; every failure is also written to the debug log at level 3.
  //
  // A transaction belongs to the thread that began it: until that thread
  // commits, other threads' statements on the same database wait, so that
  // one thread's batch is neither rolled back nor swept into another's.
  bool AsyncExecute(const std::u16string& path, const SqlStatement& statement, const std::u16string& second_path,
                    bool begin, bool commit);

  // Runs `work` on the database at `path` inside a transaction of its own,
  // with the database reserved for the calling thread from before the
  // transaction begins until after it ended (no other statement of this
  // process runs on it in between). Commits when `work` answers true, else
  // rolls back; `on_committed` runs after a successful commit, still under
  // the reservation. True only when the commit succeeded. Failures are
  // written to the debug log at level 3.
  bool RunTransaction(const std::u16string& path, const std::function<bool(vuzurur::IDBSyncOperator& db)>& work,
                      const std::function<void()>& on_committed = {});

  // Runs `work` on the database at `path` inside the transaction that the
  // group `group` (a nonzero number) keeps open on it, beginning that
  // transaction when the group has none there yet. `work` runs within a
  // savepoint: when it answers false (or throws) only its own changes are
  // undone. The transaction stays open, and other statements on the
  // database wait, until CommitGroup(group). True when `work` succeeded.
  bool RunInGroupTransaction(const std::u16string& path, uint64_t group,
                             const std::function<bool(vuzurur::IDBSyncOperator& db)>& work);

  // Commits the transactions `group` holds open, on every database; a
  // database whose commit fails is rolled back (it keeps what it held before
  // the group). False when any commit failed.
  bool CommitGroup(uint64_t group);

  // Runs the query `statement` on `path` (and `second_path` when not empty)
  // and calls `on_readers` with the readers. False, without calling it, when a
  // database's password cannot be produced. Called on the file thread.
  bool AsyncExecuteCB(const std::u16string& path, const SqlStatement& statement, const std::u16string& second_path,
                      const ReaderCallback& on_readers);

  // Closes every open database and forgets them. Called on the file thread.
  void UnInit_FileThread();

 private:
  struct Database {
    std::mutex mutex;
    std::condition_variable transaction_ended;
    vuzurur::DBSyncOperatorPtr op;      // used only under mutex
    bool in_transaction = false;        // guarded by mutex
    std::thread::id transaction_owner;  // guarded by mutex
    // Nonzero: the open transaction is that group's, shared by its writers
    // (no thread owns it). Guarded by mutex.
    uint64_t group = 0;
  };

  CDataExecuter() = default;

  // The database for `path`, opened on first use; null (logged) when no
  // password can be produced for it or it does not open. A database that
  // did not open is not kept: the next use tries again.
  std::shared_ptr<Database> Lookup(const std::u16string& path);
  static bool Run(Database& db, const std::u16string& path, const SqlStatement& statement, bool begin, bool commit);

  std::mutex mutex_;
  // By the normalised path, so that two spellings of one file share one
  // connection (two connections of one process would wait on each other).
  std::map<std::u16string, std::shared_ptr<Database>> databases_;  // guarded by mutex_
};

}  // namespace History
