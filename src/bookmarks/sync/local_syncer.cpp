#include "bookmarks/sync/local_syncer.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>

#include "base/format.h"
#include "base/trace.h"
#include "bookmarks/sync/store_password.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "sync.pb.h"

namespace Sync {
namespace {

constexpr char16_t kCreateTemplate[] =
    u"CREATE TABLE %s (id CHAR(32) PRIMARY KEY NOT NULL, parent_id CHAR(32) NOT NULL, position VARCHAR(256) NOT "
    u"NULL, type SMALLINT NOT NULL, data BLOB NOT NULL, deleted SMALLINT NOT NULL, version INTEGER NOT NULL, "
    u"server_create_time INTEGER NOT NULL, server_update_time INTEGER NOT NULL, client_create_time INTEGER NOT "
    u"NULL, client_update_time INTEGER NOT NULL, creat_guid CHAR(32) NOT NULL, update_guid CHAR(32) NOT NULL, "
    u"cloud_sync_status SMALLINT NOT NULL);";
constexpr char16_t kSelectTemplate[] =
    u"SELECT id, parent_id, position, type, data, deleted, version, server_create_time, server_update_time, "
    u"client_create_time, client_update_time, creat_guid, update_guid, cloud_sync_status FROM %s";
constexpr char16_t kDeleteTemplate[] = u"DELETE FROM %s WHERE id=?;";
// A node's row is written as "REPLACE INTO Item (...) VALUES (...)" would
// leave it, in that statement's two cases. REPLACE may delete a row, so
// SQLite keeps a statement journal for it, and the store's cipher encrypts
// every page written there: for a large task that costs more than the rows.
// A plain INSERT of a new id, or an UPDATE of an existing one by its key,
// needs none and leaves exactly the same values in the row.
constexpr char16_t kExistsTemplate[] = u"SELECT 1 FROM %s WHERE id=?;";
constexpr char16_t kInsertTemplate[] =
    u"INSERT INTO %s (id, parent_id, position, type, data, deleted, version, server_create_time, "
    u"server_update_time, client_create_time, client_update_time, creat_guid, update_guid, cloud_sync_status) "
    u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr char16_t kUpdateTemplate[] =
    u"UPDATE %s SET id=?, parent_id=?, position=?, type=?, data=?, deleted=?, version=?, server_create_time=?, "
    u"server_update_time=?, client_create_time=?, client_update_time=?, creat_guid=?, update_guid=?, "
    u"cloud_sync_status=? WHERE id=?;";

const std::u16string& ExistsSql() {
  static const std::u16string sql = text::Format(kExistsTemplate, kItemTable);
  return sql;
}
const std::u16string& InsertSql() {
  static const std::u16string sql = text::Format(kInsertTemplate, kItemTable);
  return sql;
}
const std::u16string& UpdateSql() {
  static const std::u16string sql = text::Format(kUpdateTemplate, kItemTable);
  return sql;
}
const std::u16string& DeleteSql() {
  static const std::u16string sql = text::Format(kDeleteTemplate, kItemTable);
  return sql;
}

// Task numbers of the whole process, the first being 1.
std::atomic<uint64_t> g_task_counter{0};

constexpr uint32_t kTraceThresholdMs = 100;

constexpr char16_t kCacheSizePragma[] = u"PRAGMA cache_size = -8192;";  // KiB

std::u16string BackupPath(const std::u16string& store) { return store + u".bak"; }
std::u16string CorruptPath(const std::u16string& store) { return store + u".corrupt"; }
std::u16string JournalPath(const std::u16string& file) { return file + u"-journal"; }

// A rollback journal left by the file being replaced belongs to that file;
// SQLite would otherwise play it back into its replacement.
void DeleteJournal(const std::u16string& store) {
  const std::u16string journal = JournalPath(store);
  if (platform::FileExists(journal)) platform::DeleteFile(journal);
}

// Moves a store that does not load (what stands at its name, a link as the
// link) aside as "<store>.corrupt", with its rollback journal as that file's
// journal, replacing what an earlier run kept there; a support engineer can
// still recover it. Nothing is kept of an empty file (a store just made).
void KeepAside(const std::u16string& store) {
  const std::u16string corrupt = CorruptPath(store);
  if (!platform::IsLink(store) && platform::FileSize(store).value_or(0) == 0) return;
  const bool kept = platform::RenameReplacing(store, corrupt) || platform::CopyFileReplacing(store, corrupt);
  if (kept) {
    // A journal kept beside an earlier copy must not play back into this one.
    if (platform::FileExists(JournalPath(corrupt))) platform::DeleteFile(JournalPath(corrupt));
    if (platform::FileExists(JournalPath(store))) platform::RenameReplacing(JournalPath(store), JournalPath(corrupt));
  }
  base::WriteTrace(QV_TRACE_SITE(base::kTraceFileThread),
                       kept ? u"Bookmark store " + store + u" did not load; kept aside as " + corrupt
                            : u"Bookmark store " + store + u" did not load and could not be kept aside as " + corrupt);
}

}  // namespace

std::u16string ItemTableCreateSql() { return text::Format(kCreateTemplate, kItemTable); }

void ItemRow::Fill(const CSyncNode& node, ItemRow& row, sw::sync::Data& scratch) {
  row.id = node.id;
  row.parent_id = node.parent_id;
  text::AssignHex16(row.position, node.position.bytes());
  row.type = node.type;
  scratch.Clear();
  node.WritePayload(scratch);
  scratch.SerializeToString(&row.data);
  row.deleted = node.deleted ? 1 : 0;
  row.version = node.version;
  row.server_create_time = node.server_create_time;
  row.server_update_time = node.server_update_time;
  row.client_create_time = node.client_create_time;
  row.client_update_time = node.client_update_time;
  row.create_guid = node.create_guid;
  row.update_guid = node.update_guid;
  row.cloud_sync_status = node.cloud_sync_status;
  row.probably_new = !node.stored;
}

CLocalSyncer::SyncTask::SyncTask() : number(++g_task_counter) {}

CLocalSyncer::CLocalSyncer(ILocalSyncerOwner* owner) : owner_(owner) {}

CLocalSyncer::~CLocalSyncer() {
  if (operator_) operator_->Close();
}

// ---- Opening, restoring, recreating.

bool CLocalSyncer::OpenStore() {
  if (!operator_) operator_ = vuzurur::CreateDBSyncOperator();
  if (!operator_->Open(store_path_, BookmarkStorePassword(), kStoreBusyTimeoutMs)) return false;
  // A large task (an import) writes its rows in id order, so the id index
  // mostly grows at its end; 8 MiB of cache keep the pages it does touch all
  // over the file (an import into a store that holds many) from being
  // enciphered and written out again and again before the commit, and cost
  // no more time than a cache the size of the whole store.
  operator_->Execute(kCacheSizePragma);
  return true;
}

bool CLocalSyncer::CreateItemTable() {
  if (operator_->IsTableExist(kItemTable)) return true;
  return operator_->Execute(ItemTableCreateSql());
}

bool CLocalSyncer::OpenOrRecreateSqlite() {
  const base::TimedTraceScope trace(QV_TRACE_SITE(base::kTraceFileThread), u"Sync::CLocalSyncer::OpenOrRecreateSqlite",
                                        kTraceThresholdMs);
  if (OpenStore()) {
    if (operator_->IsTableExist(kItemTable)) return true;
    // A file nothing was ever written to (a store being made): only its
    // table is missing, and opening it again would derive its key again.
    if (!platform::IsLink(store_path_) && platform::FileSize(store_path_).value_or(1) == 0 && CreateItemTable()) {
      return true;
    }
  }
  if (RestoreFromBackup() && operator_->IsTableExist(kItemTable)) return true;
  if (!RecreateStore()) return false;
  return CreateItemTable();
}

bool CLocalSyncer::RestoreFromBackup() {
  const std::u16string backup = BackupPath(store_path_);
  if (!platform::FileExists(backup)) return false;
  CloseSqlite();
  if (!store_is_backup_copy_) KeepAside(store_path_);
  DeleteJournal(store_path_);
  // Copied beside the store and renamed over it: a link at the store's name
  // is replaced, never written through.
  if (!platform::CopyFileReplacing(backup, store_path_)) return false;
  store_is_backup_copy_ = true;
  return OpenStore();
}

bool CLocalSyncer::RecreateStore() {
  CloseSqlite();
  if (platform::FileExists(store_path_) || platform::IsLink(store_path_)) {
    // A copy of the backup is no loss: the backup itself stays.
    if (store_is_backup_copy_) platform::DeleteFile(store_path_);
    else KeepAside(store_path_);
    // Whatever could not be moved aside goes, as the store must be made new.
    if (platform::FileExists(store_path_) || platform::IsLink(store_path_)) platform::DeleteFile(store_path_);
  }
  DeleteJournal(store_path_);
  store_is_backup_copy_ = false;
  return OpenStore();
}

bool CLocalSyncer::CloseSqlite() {
  const base::TimedTraceScope trace(QV_TRACE_SITE(base::kTraceFileThread), u"Sync::CLocalSyncer::CloseSqlite",
                                        kTraceThresholdMs);
  if (!operator_) return true;
  return operator_->Close();
}

bool CLocalSyncer::SetStorePath(uint64_t, const std::u16string& path) {
  if (operator_) operator_->Close();
  store_path_ = path;
  store_is_backup_copy_ = false;
  operator_ = vuzurur::CreateDBSyncOperator();
  return OpenOrRecreateSqlite();
}

bool CLocalSyncer::LoadStore(uint64_t, const std::u16string& path) {
  if (operator_) operator_->Close();
  store_path_ = path;
  store_is_backup_copy_ = false;
  operator_ = vuzurur::CreateDBSyncOperator();
  if (!OpenOrRecreateSqlite()) return false;
  return DoLoad();
}

// ---- Reading.

namespace {

// A store's rows carry a handful of GUIDs (one per model that wrote them):
// each row shares the string of the first row that carried its value. A
// store with more than a few keeps the rest unshared rather than search on.
constexpr size_t kSharedGuids = 8;

SharedText SharedGuid(std::u16string text, std::vector<SharedText>& guids) {
  for (const SharedText& known : guids) {
    if (known.str() == text) return known;
  }
  SharedText made(std::move(text));
  if (guids.size() < kSharedGuids) guids.push_back(made);
  return made;
}

}  // namespace

void CLocalSyncer::ReadRow(vuzurur::IDBBatchReader& reader, OwnedNodes& out, std::vector<SharedText>& guids) {
  std::unique_ptr<CSyncNode> node = owner_->NewNode();
  if (!node) return;
  node->id = reader.GetString16(0);
  node->parent_id = reader.GetString16(1);
  CUniquePosition::FromHex(reader.GetString16(2), node->position);
  node->type = reader.GetInt(3);
  sw::sync::Data data;
  const std::string blob = reader.GetBlob(4);
  if (data.ParseFromString(blob)) node->ReadPayload(data);
  node->deleted = reader.GetInt(5) != 0;
  node->version = reader.GetInt64(6);
  node->server_create_time = reader.GetInt64(7);
  node->server_update_time = reader.GetInt64(8);
  node->client_create_time = reader.GetInt64(9);
  node->client_update_time = reader.GetInt64(10);
  node->create_guid = SharedGuid(reader.GetString16(11), guids);
  node->update_guid = SharedGuid(reader.GetString16(12), guids);
  node->cloud_sync_status = reader.GetInt(13);
  node->local_sync_status = 0;
  node->local_task = 0;
  out.push_back(std::move(node));
}

bool CLocalSyncer::LoadAllRows(vuzurur::IDBSyncOperator& op, OwnedNodes& out) {
  std::shared_ptr<vuzurur::IDBBatchReader> reader = op.ExecuteReader(text::Format(kSelectTemplate, kItemTable));
  if (!reader) return false;
  // A cursor ends early only when reading a row fails; tell that apart from
  // the end of the table by a row count taken in the same read transaction.
  std::vector<SharedText> guids;
  while (reader->Read()) ReadRow(*reader, out, guids);
  reader->Close();
  int64_t rows = 0;
  if (!op.ExecuteInt64(text::Format(u"SELECT COUNT(*) FROM %s", kItemTable), rows)) return false;
  return rows == static_cast<int64_t>(out.size());
}

bool CLocalSyncer::DoLoad() {
  const base::TimedTraceScope trace(QV_TRACE_SITE(base::kTraceFileThread), u"Sync::CLocalSyncer::DoLoad",
                                        kTraceThresholdMs);
  OwnedNodes nodes;
  bool ok = operator_ && LoadAllRows(*operator_, nodes);
  const bool first_read_ok = ok;
  if (!ok) {
    nodes.clear();
    if (RestoreFromBackup() && operator_->IsTableExist(kItemTable)) ok = LoadAllRows(*operator_, nodes);
  }
  // Copied beside the backup and renamed over it: a link at the backup's
  // name is replaced, never written through.
  if (first_read_ok && !nodes.empty()) platform::CopyFileReplacing(store_path_, BackupPath(store_path_));
  if (!ok) {
    nodes.clear();
    if (RecreateStore()) CreateItemTable();
  }
  // From here on the store takes this run's changes: no copy of anything.
  store_is_backup_copy_ = false;
  owner_->OnLoaded(std::move(nodes), ok);
  return ok;
}

bool CLocalSyncer::LoadOtherStore(const std::u16string& path, OwnedNodes& out) {
  // Opening creates a missing file; another user's store is only ever read.
  if (!platform::FileExists(path)) return false;
  vuzurur::DBSyncOperatorPtr op = vuzurur::CreateDBSyncOperator();
  if (!op->Open(path, BookmarkStorePassword(), kStoreBusyTimeoutMs)) return false;
  const bool ok = LoadAllRows(*op, out);
  op->Close();
  return ok;
}

// ---- Writing.

void CLocalSyncer::AppendPending(CSyncNode* node, bool flush) {
  pending_.push_back(node);
  if (flush) FlushPending();
}

void CLocalSyncer::FlushPending() {
  if (pending_.empty()) return;
  // Entries that fail come back through the model while the task reports;
  // they belong to the next flush, not to this one.
  std::vector<CSyncNode*> batch;
  batch.swap(pending_);

  auto task = std::make_unique<SyncTask>();
  task->entries.reserve(batch.size());
  // A node pending twice is written once: both statements would carry the
  // same row, taken from the node as it is now.
  std::unordered_set<const CSyncNode*> seen;
  if (batch.size() > 1) seen.reserve(batch.size());
  for (CSyncNode* node : batch) {
    if (batch.size() > 1 && !seen.insert(node).second) continue;
    task->entries.push_back({node->id, SyncTask::Kind::kReplace, node, node->deleted});
    node->local_task = task->number;
  }
  DoLocalSync(std::move(task));
}

void CLocalSyncer::DoLocalSync(std::unique_ptr<SyncTask> task) {
  const base::TimedTraceScope trace(QV_TRACE_SITE(base::kTraceFileThread), u"Sync::CLocalSyncer::DoLocalSync",
                                        kTraceThresholdMs);
  SyncTask* raw = task.get();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    tasks_.push_back(std::move(task));
  }
  RunAndReport(raw);
  std::lock_guard<std::mutex> lock(queue_mutex_);
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->get() == raw) {
      tasks_.erase(it);
      break;
    }
  }
}

void CLocalSyncer::RunAndReport(SyncTask* task) {
  const bool ok = ExecuteTask(task);
  for (const SyncTask::Entry& entry : task->entries) owner_->OnTaskResult(entry.node_id, task->number, ok);
}

bool CLocalSyncer::ExecuteTask(SyncTask* task) {
  if (!task || !operator_ || !operator_->BeginTransaction()) return false;
  // Rows go in in id order: the id index then grows at its end instead of
  // at random places, which touches (and enciphers) far fewer pages. The
  // order inside one transaction changes nothing a reader sees.
  std::vector<const SyncTask::Entry*> order;
  order.reserve(task->entries.size());
  for (const SyncTask::Entry& entry : task->entries) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(),
                   [](const SyncTask::Entry* a, const SyncTask::Entry* b) { return a->node_id < b->node_id; });
  bool ok = true;
  ItemRow row;
  sw::sync::Data scratch;
  for (const SyncTask::Entry* e : order) {
    const SyncTask::Entry& entry = *e;
    if (entry.kind == SyncTask::Kind::kDelete) {
      std::shared_ptr<vuzurur::ISqlBinder> binder = operator_->CreateBinder(DeleteSql());
      if (!binder) {
        ok = false;
        break;
      }
      binder->BindString16(0, entry.node_id);
      ok = binder->Execute();
    } else {
      if (entry.node) ItemRow::Fill(*entry.node, row, scratch);
      ok = entry.node && WriteRow(row);
    }
    if (!ok) break;
  }
  if (ok) ok = operator_->Commit();
  if (!ok) operator_->Rollback();
  if (observer_) observer_(*task, ok);
  return ok;
}

bool CLocalSyncer::WriteRow(const ItemRow& r) {
  // A row not known to exist is inserted at once; when the insert fails (the
  // row is there after all, say another writer put it) the row is looked up
  // and written as usual.
  if (r.probably_new && BindRow(r, false)) return true;
  std::shared_ptr<vuzurur::ISqlBinder> exists = operator_->CreateBinder(ExistsSql());
  if (!exists) return false;
  exists->BindString16(0, r.id);
  std::shared_ptr<vuzurur::IDBBatchReader> reader = exists->ExecuteReader();
  if (!reader) return false;
  const bool update = reader->Read();
  reader->Close();
  return BindRow(r, update);
}

bool CLocalSyncer::BindRow(const ItemRow& r, bool update) {
  std::shared_ptr<vuzurur::ISqlBinder> binder = operator_->CreateBinder(update ? UpdateSql() : InsertSql());
  if (!binder) return false;
  binder->BindString16(0, r.id);
  binder->BindString16(1, r.parent_id);
  binder->BindString16(2, r.position);
  binder->BindInt(3, r.type);
  binder->BindBlob(4, r.data.data(), static_cast<int>(r.data.size()));
  binder->BindInt(5, r.deleted);
  binder->BindInt64(6, r.version);
  binder->BindInt64(7, r.server_create_time);
  binder->BindInt64(8, r.server_update_time);
  binder->BindInt64(9, r.client_create_time);
  binder->BindInt64(10, r.client_update_time);
  binder->BindString16(11, r.create_guid);
  binder->BindString16(12, r.update_guid);
  binder->BindInt(13, r.cloud_sync_status);
  if (update) binder->BindString16(14, r.id);
  return binder->Execute();
}

void CLocalSyncer::DeleteRow(const CSyncNode& node) {
  SyncTask task;
  task.entries.push_back({node.id, SyncTask::Kind::kDelete, nullptr, false});
  DoLocalDelete(&task);
}

void CLocalSyncer::DoLocalDelete(SyncTask* task) {
  const base::TimedTraceScope trace(QV_TRACE_SITE(base::kTraceFileThread), u"Sync::CLocalSyncer::DoLocalDelete",
                                        kTraceThresholdMs);
  ExecuteTask(task);
}

// ---- Closing.

void CLocalSyncer::SyncNow() {
  const base::TimedTraceScope trace(QV_TRACE_SITE(base::kTraceFileThread), u"Sync::CLocalSyncer::SyncNow",
                                        kTraceThresholdMs);
  std::lock_guard<std::mutex> lock(queue_mutex_);
  while (!tasks_.empty()) {
    std::unique_ptr<SyncTask> task = std::move(tasks_.front());
    tasks_.pop_front();
    RunAndReport(task.get());
  }
}

bool CLocalSyncer::CloseStore() {
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queued = !tasks_.empty();
  }
  if (queued) SyncNow();
  return CloseSqlite();
}

void CLocalSyncer::ResetStore() {
  CloseStore();
  store_path_.clear();
  pending_.clear();
  std::lock_guard<std::mutex> lock(queue_mutex_);
  tasks_.clear();
}

}  // namespace Sync
