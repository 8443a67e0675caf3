/*
 * Runs SQL on the history databases, on the calling thread in spite of the Async names. Lookup
 * opens a file once and caches it in a map guarded by mutex_, while each Database has its own
 * mutex for its operator and transaction fields. A transaction that spans several calls cannot
 * keep that mutex locked between them, so in_transaction, with an owner thread or a group number,
 * marks the database as taken and other writers wait on transaction_ended. Such a transaction must
 * be ended by its owner or by CommitGroup, or those writers keep waiting.
 */
#include "history/data_executer.h"

#include <utility>
#include <vector>

#include "base/db_password.h"
#include "base/debug_log.h"
#include "platform/clock.h"

namespace History {
namespace {

constexpr int kBusyTimeoutMs = 1000;
constexpr uint32_t kSlowOperationMs = 100;
constexpr int kLevelFailure = 3;
constexpr char kLogTag[] = "history";
constexpr int kLogNumber = 11;

// Writes one debug-log line when the scope took kSlowOperationMs or longer.
class ElapseScope {
 public:
  explicit ElapseScope(const char16_t* name) : name_(name), start_(platform::TickCountMs()) {}
  ~ElapseScope() {
    // Unsigned subtraction stays right when the tick counter wraps: a start of 4294967290 and an
    // end of 94 give 100, which is just enough to be logged.
    const uint32_t elapsed = platform::TickCountMs() - start_;
    if (elapsed >= kSlowOperationMs) OutputDebugInfo(2, kLogTag, kLogNumber, u"#%s# [ElapseTime:%u ms] ", name_, elapsed);
  }
  ElapseScope(const ElapseScope&) = delete;
  ElapseScope& operator=(const ElapseScope&) = delete;

 private:
  const char16_t* name_;
  uint32_t start_;
};

void Bind(vuzurur::ISqlBinder& binder, const std::vector<SqlValue>& params) {
  // Parameters are bound by position, counted from 0. A value that is not an int64_t must be a
  // string, since std::get throws on any other alternative.
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i);
    if (const auto* n = std::get_if<int64_t>(&params[i]))
      binder.BindInt64(index, *n);
    else
      binder.BindString16(index, std::get<std::u16string>(params[i]));
  }
}

bool RunStatement(vuzurur::IDBSyncOperator& op, const SqlStatement& statement) {
  if (statement.params.empty()) return op.ExecuteNonQuery(statement.text);
  const auto binder = op.CreateBinder(statement.text);
  if (!binder) return false;
  Bind(*binder, statement.params);
  return binder->Execute();
}

std::shared_ptr<vuzurur::IDBBatchReader> StartQuery(vuzurur::IDBSyncOperator& op, const SqlStatement& statement) {
  if (statement.params.empty()) return op.ExecuteReader(statement.text);
  const auto binder = op.CreateBinder(statement.text);
  if (!binder) return nullptr;
  Bind(*binder, statement.params);
  return binder->ExecuteReader();
}

}  // namespace

CDataExecuter& CDataExecuter::Instance() {
  // The object is never deleted, so threads still running at process exit do not meet a destroyed
  // mutex.
  static auto* instance = new CDataExecuter();
  return *instance;
}

std::shared_ptr<CDataExecuter::Database> CDataExecuter::Lookup(const std::u16string& path) {
  const std::u16string key = base::NormalizeDbPath(path);
  // Held through the opening as well, so two threads asking for the same new file cannot both open
  // it. Lookups of other files wait meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  if (const auto it = databases_.find(key); it != databases_.end()) return it->second;
  std::string password;
  if (!base::GetDBPassword(path, password) || password.empty()) {
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: no password for %s\r\n", path);
    return nullptr;
  }
  auto db = std::make_shared<Database>();
  db->op = vuzurur::CreateDBSyncOperator();
  if (!db->op || !db->op->Open(path, password, kBusyTimeoutMs)) {
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: cannot open %s\r\n", path);
    return nullptr;
  }
  databases_.emplace(key, db);
  return db;
}

bool CDataExecuter::Run(Database& db, const std::u16string& path, const SqlStatement& statement, bool begin,
                        bool commit) {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(db.mutex);
  // Waiting releases db.mutex, which lets the owner come back with its next statement. The owner
  // itself passes at once, otherwise its second add would wait for its own commit.
  db.transaction_ended.wait(lock, [&] { return !db.in_transaction || db.transaction_owner == me; });
  bool ok = true;
  if (begin) {
    if (db.op->BeginTransaction()) {
      // These fields outlive the lock. With begin on the first of three calls and commit on the
      // third, other threads stay out between the calls too.
      db.in_transaction = true;
      db.transaction_owner = me;
    } else {
      ok = false;
      OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: cannot begin a transaction on %s\r\n", path);
    }
  }
  if (!statement.text.empty() && !RunStatement(*db.op, statement)) {
    ok = false;
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: a statement failed on %s\r\n", path);
  }
  // Reached even after a failed statement, so that the batch still ends and the waiting threads
  // can go on.
  if (commit) {
    if (!db.op->Commit()) {
      ok = false;
      OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: commit failed on %s\r\n", path);
    }
    if (db.in_transaction) {
      db.in_transaction = false;
      db.transaction_ended.notify_all();
    }
  }
  return ok;
}

bool CDataExecuter::AsyncExecute(const std::u16string& path, const SqlStatement& statement,
                                 const std::u16string& second_path, bool begin, bool commit) {
  ElapseScope scope(u"History::CDataExecuter::AsyncExecute");
  bool ok = false;
  if (const auto db = Lookup(path)) ok = Run(*db, path, statement, begin, commit);
  if (second_path.empty()) return ok;
  // A failure on the first database does not stop the second. Run stands before ok in the
  // condition because the reverse order would skip it.
  if (const auto db = Lookup(second_path)) return Run(*db, second_path, statement, begin, commit) && ok;
  return false;
}

bool CDataExecuter::RunTransaction(const std::u16string& path,
                                   const std::function<bool(vuzurur::IDBSyncOperator& db)>& work,
                                   const std::function<void()>& on_committed) {
  ElapseScope scope(u"History::CDataExecuter::RunTransaction");
  const auto db = Lookup(path);
  if (!db) return false;
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(db->mutex);
  if (db->in_transaction && db->transaction_owner == me) {
    // This thread's own batch of adds is still open; a transaction cannot
    // nest inside it.
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: a batch is still open on %s\r\n", path);
    return false;
  }
  // in_transaction is not set for this transaction, because the mutex stays locked until it has
  // ended.
  db->transaction_ended.wait(lock, [&] { return !db->in_transaction; });
  if (!db->op->BeginTransaction()) {
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: cannot begin a transaction on %s\r\n", path);
    return false;
  }
  bool ok = false;
  try {
    // The database's mutex is locked here and is not recursive, so work must use the operator it
    // is given and not call the executer for the same database.
    ok = work(*db->op);
  } catch (...) {
    // An exception counts as a false answer, so it reaches the rollback below instead of leaving
    // the transaction open.
    ok = false;
  }
  if (!ok) {
    db->op->Rollback();
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: the write into %s failed and was undone\r\n",
                    path);
    return false;
  }
  if (!db->op->Commit()) {
    // Ends a transaction that the failed commit may have left open, before the next caller tries
    // to begin one.
    db->op->Rollback();
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: commit failed on %s\r\n", path);
    return false;
  }
  // Still under the mutex, so what the callback records is visible to the next writer. WriteUnit
  // relies on this: a unit let in earlier would not see the reset and would drop the table again.
  if (on_committed) on_committed();
  return true;
}

bool CDataExecuter::RunInGroupTransaction(const std::u16string& path, uint64_t group,
                                          const std::function<bool(vuzurur::IDBSyncOperator& db)>& work) {
  ElapseScope scope(u"History::CDataExecuter::RunInGroupTransaction");
  // 0 is the group value of a thread's own transaction, so accepting it would let the wait below
  // join that transaction.
  if (group == 0) return false;
  const auto db = Lookup(path);
  if (!db) return false;
  std::unique_lock<std::mutex> lock(db->mutex);
  db->transaction_ended.wait(lock, [&] { return !db->in_transaction || db->group == group; });
  if (!db->in_transaction) {
    if (!db->op->BeginTransaction()) {
      OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: cannot begin a transaction on %s\r\n", path);
      return false;
    }
    db->in_transaction = true;
    // The default id matches no running thread, so Run and RunTransaction wait for the group to
    // commit even on a thread that writes for it.
    db->transaction_owner = std::thread::id();
    db->group = group;
  }
  // Separates this unit from the earlier ones: if unit A succeeds and unit B fails, B's changes
  // are undone and A's remain for the commit.
  if (!db->op->Execute(u"SAVEPOINT group_unit;")) {
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: cannot begin a unit on %s\r\n", path);
    return false;
  }
  bool ok = false;
  try {
    ok = work(*db->op);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    db->op->Execute(u"ROLLBACK TO SAVEPOINT group_unit;");
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: the write into %s failed and was undone\r\n",
                    path);
  }
  // Needed after a failure too, because rolling back to a savepoint undoes its changes but leaves
  // the savepoint itself open.
  if (!db->op->Execute(u"RELEASE SAVEPOINT group_unit;")) {
    OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: cannot end a unit on %s\r\n", path);
    return false;
  }
  return ok;
}

bool CDataExecuter::CommitGroup(uint64_t group) {
  std::vector<std::pair<std::u16string, std::shared_ptr<Database>>> databases;
  {
    // The copied pointers keep the databases alive, so mutex_ need not be held while waiting for
    // each database below.
    std::lock_guard<std::mutex> lock(mutex_);
    databases.assign(databases_.begin(), databases_.end());
  }
  bool ok = true;
  for (const auto& [path, db] : databases) {
    std::lock_guard<std::mutex> lock(db->mutex);
    if (!db->in_transaction || db->group != group) continue;
    if (!db->op->Commit()) {
      db->op->Rollback();
      ok = false;
      OutputDebugInfo(kLevelFailure, kLogTag, kLogNumber, u"history store: commit failed on %s\r\n", path);
    }
    // Cleared after a failed commit as well, since the rollback has ended the transaction and the
    // waiting writers must be woken.
    db->in_transaction = false;
    db->group = 0;
    db->transaction_ended.notify_all();
  }
  return ok;
}

bool CDataExecuter::AsyncExecuteCB(const std::u16string& path, const SqlStatement& statement,
                                   const std::u16string& second_path, const ReaderCallback& on_readers) {
  ElapseScope scope(u"History::CDataExecuter::AsyncExecuteCB");
  const auto first = Lookup(path);
  if (!first) return false;
  std::shared_ptr<Database> second;
  if (!second_path.empty()) {
    second = Lookup(second_path);
    if (!second) return false;
  }
  // Reserve both databases (in a deadlock-free order) while their readers live.
  std::unique_lock<std::mutex> lock_first(first->mutex, std::defer_lock);
  std::unique_lock<std::mutex> lock_second;
  // Two spellings of one file give the same Database, whose mutex must be locked only once. Both
  // queries then run on that one operator.
  if (second && second != first) {
    lock_second = std::unique_lock<std::mutex>(second->mutex, std::defer_lock);
    std::lock(lock_first, lock_second);
  } else {
    lock_first.lock();
  }
  // A query that does not start gives a null reader, which is still passed on, so the callback
  // must test both. The readers are declared after the locks and therefore released before them.
  const auto first_reader = StartQuery(*first->op, statement);
  const auto second_reader = second ? StartQuery(*second->op, statement) : nullptr;
  if (on_readers) on_readers(first_reader.get(), second_reader.get());
  return true;
}

void CDataExecuter::UnInit_FileThread() {
  ElapseScope scope(u"History::CDataExecuter::UnInit_FileThread");
  std::map<std::u16string, std::shared_ptr<Database>> databases;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptying the map first means that a later Lookup opens the file anew instead of finding an
    // operator that is being closed.
    databases.swap(databases_);
  }
  for (auto& [path, db] : databases) {
    // Waits until a call now using the operator has let go of it.
    std::lock_guard<std::mutex> lock(db->mutex);
    db->op->Close();
  }
}

}  // namespace History
