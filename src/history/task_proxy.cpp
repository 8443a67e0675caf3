/*
 * Hands one history statement to the executer in one of two ways. Execute picks the paths, runs
 * the statement before returning and gives back no rows. Query stores the callback, then posts a
 * task to the file thread, where ReadRows merges the rows of both databases into results_ and
 * Deliver passes them on. The mutex guards the callback and the rows, which are touched from both
 * threads.
 */
#include "history/task_proxy.h"

#include <algorithm>
#include <new>

#include "base/thread_manager.h"
#include "history/data_executer.h"
#include "history/history_table.h"

namespace History {
namespace {

// The row rule: columns by position; a row without an address is no visit.
void AppendRows(vuzurur::IDBBatchReader* reader, std::vector<base::ComPtr<IHistoryEntity>>& out) {
  // A null reader adds no rows, so either database may be absent.
  if (!reader) return;
  while (reader->Read()) {
    auto record = std::make_shared<tagHistoryEntity>();
    record->id = reader->GetInt(kColId);
    record->guid = reader->GetString16(kColGuid);
    record->url = reader->GetString16(kColUrl);
    record->accday = reader->GetInt64(kColAccday);
    record->title = reader->GetString16(kColTitle);
    record->domain = reader->GetString16(kColDomain);
    record->acctime = reader->GetInt64(kColAcctime);
    record->hitcount = reader->GetInt(kColHitcount);
    if (record->url.empty()) continue;
    if (auto entity = MakeHistoryEntity(std::move(record))) out.push_back(std::move(entity));
  }
}

int64_t AcctimeOf(const base::ComPtr<IHistoryEntity>& e) {
  int64_t t = 0;
  e->GetAcctime(t);
  return t;
}

}  // namespace

std::shared_ptr<CHistoryTaskProxy> CHistoryTaskProxy::Create(Kind kind) {
  try {
    return std::make_shared<CHistoryTaskProxy>(kind);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool CHistoryTaskProxy::Execute(eBrowserMode mode, const SqlStatement& statement, bool begin, bool commit) {
  const CHistoryDataAdapter& adapter = CHistoryDataAdapter::Instance();
  std::u16string path = resolved_path_;
  if (path.empty() && !adapter.GetStorePath(mode, user_id_, path)) return false;
  std::u16string second;
  // Dropping an equal path keeps the statement from being handed over twice for the same file.
  if ((kind_ == kDelete || kind_ == kClear) && (!adapter.GetSecondaryPath(mode, second) || second == path)) {
    second.clear();
  }
  CDataExecuter::Instance().AsyncExecute(path, statement, second, begin, commit);
  return true;
}

bool CHistoryTaskProxy::Query(eBrowserMode mode, SqlStatement statement, HistoryResultCallback callback) {
  {
    // Stored before the task is posted, because ReadRows and Deliver do nothing without a
    // callback.
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
  }
  const CHistoryDataAdapter& adapter = CHistoryDataAdapter::Instance();
  std::u16string path;
  if (!adapter.GetPrimaryPath(mode, path)) return false;
  std::u16string second;
  if (kind_ == kQuery && (!adapter.GetSecondaryPath(mode, second) || second == path)) second.clear();
  // The task's copy of this pointer keeps the proxy alive after the caller drops its own. The
  // proxy must already be owned by a shared_ptr, as Create arranges.
  auto self = shared_from_this();
  return base::ThreadManager::Instance().PostTask(
      base::ThreadManager::kFileThread,
      [self, path = std::move(path), statement = std::move(statement), second = std::move(second)] {
        const bool read = CDataExecuter::Instance().AsyncExecuteCB(
            path, statement, second,
            [&self](vuzurur::IDBBatchReader* first, vuzurur::IDBBatchReader* other) { self->ReadRows(first, other); });
        // When the executer reports false, the callback is not called at all; a successful read
        // without rows delivers an empty list.
        if (read) self->Deliver();
      });
}

void CHistoryTaskProxy::ReadRows(vuzurur::IDBBatchReader* first, vuzurur::IDBBatchReader* second) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!callback_) return;
  std::vector<base::ComPtr<IHistoryEntity>> rows;
  // An exception from the first reader also skips the second.
  try {
    AppendRows(first, rows);
    AppendRows(second, rows);
  } catch (const std::exception&) {
    // Reading ends; the rows read so far are delivered.
  }
  // A stable sort keeps primary rows ahead of secondary ones with the same time: primary 50, 30
  // and secondary 50, 40 become primary 50, secondary 50, 40, 30.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return AcctimeOf(a) > AcctimeOf(b); });
  results_ = std::move(rows);
}

void CHistoryTaskProxy::Deliver() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!callback_) return;
  const std::vector<base::ComPtr<IHistoryEntity>> rows = std::move(results_);
  results_.clear();
  try {
    callback_(base::kOk, rows);
  } catch (...) {
    // The caller's failure stays with the caller; the file thread goes on.
  }
}

}  // namespace History
