// CLocalSyncer: keeps a sync model's nodes in the user's bookmark.db, one row
// per node in the table Item, and writes changed nodes as tasks of one
// transaction each. It keeps a backup copy "<store>.bak" of the last store
// that loaded with at least one row, and falls back to it (then to an empty,
// recreated store) when the store cannot be read; the store that could not
// be read is first kept aside as "<store>.corrupt". Files are replaced by
// writing beside them and renaming, so a link at one of these names is
// replaced as the link and never written through.
//
// Every value of a row travels as a bound statement parameter; titles and
// URLs only ever reach the file inside the serialised payload blob.
//
// Threading: everything runs on the calling thread inside the owning sync
// model's recursive mutex; the task queue has its own mutex besides.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bookmarks/sync/sync_node.h"
#include "dbaccess/db_sync_operator.h"

namespace Sync {

// The table, and how its store is opened.
inline constexpr char16_t kItemTable[] = u"Item";
inline constexpr int kStoreBusyTimeoutMs = 600000;

// The statement that creates the table.
std::u16string ItemTableCreateSql();

// One row of the table Item, as written. The texts are views of the node the
// row was made from: a row lives only while that node does.
struct ItemRow {
  std::u16string_view id;
  std::u16string_view parent_id;
  std::u16string position;  // hexadecimal text
  int32_t type = 0;
  std::string data;  // serialised sw.sync.Data
  int32_t deleted = 0;
  int64_t version = 0;
  int64_t server_create_time = 0;
  int64_t server_update_time = 0;
  int64_t client_create_time = 0;
  int64_t client_update_time = 0;
  std::u16string_view create_guid;
  std::u16string_view update_guid;
  int32_t cloud_sync_status = 0;
  bool probably_new = false;  // no row for the node was known to exist

  // The row of `node`, written into `row`, whose strings and `scratch`
  // keep their memory from one row to the next.
  static void Fill(const CSyncNode& node, ItemRow& row, sw::sync::Data& scratch);
};

// What the local syncer asks of the sync model that owns it.
class ILocalSyncerOwner {
 public:
  // A new, empty node of the model's data type; null when it has none.
  virtual std::unique_ptr<CSyncNode> NewNode() = 0;
  // The nodes DoLoad read, and whether every row was read.
  virtual void OnLoaded(OwnedNodes nodes, bool success) = 0;
  // The outcome of one task entry.
  virtual void OnTaskResult(const std::u16string& id, uint64_t task_number, bool success) = 0;

 protected:
  ~ILocalSyncerOwner() = default;
};

class CLocalSyncer {
 public:
  // One batch of writes, run as one transaction.
  struct SyncTask {
    enum class Kind { kReplace, kDelete };
    struct Entry {
      std::u16string node_id;
      Kind kind = Kind::kReplace;
      // kReplace: the node whose row is written, taken from the node as it
      // is when the task runs (right after it is made), so that a large task
      // never holds every row at once.
      const CSyncNode* node = nullptr;
      bool deleted = false;  // kReplace: the row written is a tombstone
    };
    SyncTask();  // takes the next task number
    virtual ~SyncTask() = default;

    uint64_t number = 0;
    std::vector<Entry> entries;
  };

  // `owner` is not owned.
  explicit CLocalSyncer(ILocalSyncerOwner* owner);
  virtual ~CLocalSyncer();
  CLocalSyncer(const CLocalSyncer&) = delete;
  CLocalSyncer& operator=(const CLocalSyncer&) = delete;

  // Attaches the store at `path` with a new operator (opened, restored from
  // the backup or recreated empty); the result of that.
  bool SetStorePath(uint64_t user_id, const std::u16string& path);
  // Attaches the store at `path` and, when that succeeded, loads it.
  bool LoadStore(uint64_t user_id, const std::u16string& path);
  // Reads every row and hands the nodes to the sync model's load callback.
  bool DoLoad();
  // Reads every row of another store (never created, never changed) into
  // `out`; true when every row was read.
  bool LoadOtherStore(const std::u16string& path, OwnedNodes& out);

  // `node` (not owned; it must stay alive while pending) is written with the
  // next flush, at once when `flush`.
  void AppendPending(CSyncNode* node, bool flush);
  // Writes the pending nodes as one task; nodes that fail go back on the
  // pending list for the next flush.
  void FlushPending();
  // Deletes the node's row in a task of its own; the outcome is not reported.
  void DeleteRow(const CSyncNode& node);

  // Runs what is queued, then closes the store.
  bool CloseStore();
  // CloseStore, then forgets the path, the pending list and the queued tasks.
  void ResetStore();
  // Runs every queued task.
  void SyncNow();
  bool CloseSqlite();

  bool has_pending() const { return !pending_.empty(); }
  const std::u16string& store_path() const { return store_path_; }

  // Runs a task's entries in one transaction; false (rolled back) when any failed.
  bool ExecuteTask(SyncTask* task);

  // Sees every task after its transaction ended, with its outcome (tests and
  // diagnostics). Called on the writing thread, inside the model's mutex.
  using TaskObserver = std::function<void(const SyncTask& task, bool ok)>;
  void SetTaskObserver(TaskObserver observer) { observer_ = std::move(observer); }

 private:
  bool OpenStore();
  bool CreateItemTable();
  bool OpenOrRecreateSqlite();
  bool RestoreFromBackup();
  bool RecreateStore();
  bool LoadAllRows(vuzurur::IDBSyncOperator& op, OwnedNodes& out);
  // `guids`: the GUID texts read so far, shared by the rows that hold them.
  void ReadRow(vuzurur::IDBBatchReader& reader, OwnedNodes& out, std::vector<SharedText>& guids);
  // Writes one row as the text REPLACE statement would leave it.
  bool WriteRow(const ItemRow& row);
  // Inserts the row, or updates the row of its id.
  bool BindRow(const ItemRow& row, bool update);
  void DoLocalSync(std::unique_ptr<SyncTask> task);
  // Runs a task of deletes; its outcome is not reported to the model.
  void DoLocalDelete(SyncTask* task);
  void RunAndReport(SyncTask* task);

  ILocalSyncerOwner* const owner_;  // not owned
  std::vector<CSyncNode*> pending_;  // not owned; may hold a node twice
  std::deque<std::unique_ptr<SyncTask>> tasks_;  // guarded by queue_mutex_
  std::mutex queue_mutex_;
  vuzurur::DBSyncOperatorPtr operator_;
  std::u16string store_path_;
  // The store file is a copy of the backup made by RestoreFromBackup (so
  // nothing of it needs keeping aside when it is replaced again).
  bool store_is_backup_copy_ = false;
  TaskObserver observer_;
};

}  // namespace Sync
