/*
 * Validates and normalises the input of history operations, takes the SQL from the statements
 * namespace and runs it through RunStatement, RunQuery or RunDelete. Adds differ from the rest:
 * they carry the user set by SetUser, and BatchPath keeps the database path of an open batch
 * between calls. One mutex guards that path, the observer list and the listener registration. Init
 * registers a listener that points at this object, so Uninit or the destructor has to take it
 * back.
 */
#include "history/history_manager.h"

#include <algorithm>

#include "base/data_manager.h"
#include "base/thread_manager.h"
#include "base/url.h"
#include "history/data_executer.h"
#include "history/history_table.h"
#include "history/module_usage.h"

namespace History {

namespace st = statements;

CHistoryManager::~CHistoryManager() {
  std::vector<IHistoryObserver*> observers;
  std::optional<int> registration;
  {
    // Both members move into locals under the lock and are dealt with after it, because Release
    // runs an observer's own code, which could otherwise call back and deadlock on this mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    observers.swap(observers_);
    registration = listener_registration_;
    listener_registration_.reset();
  }
  // A manager freed without Uninit must not leave a listener behind that
  // points at it.
  if (registration) base::DataManager::Instance().RemoveAccountListener(*registration);
  for (IHistoryObserver* o : observers) o->Release();
}

base::HResult CHistoryManager::QueryInterface(const base::Guid& iid, void** out) {
  if (!out) return base::kInvalidArg;
  // Two interface bases give the object two IUnknownObject parts. kIUnknownId is answered through
  // IHistoryManager every time, so comparing those pointers tells reliably whether two references
  // mean the same object.
  if (iid == kIHistoryManagerId || iid == kIUnknownId) {
    *out = static_cast<IHistoryManager*>(this);
  } else if (iid == kIHistoryObserverMgrId) {
    *out = static_cast<IHistoryObserverMgr*>(this);
  } else {
    *out = nullptr;
    return base::kNoInterface;
  }
  AddRef();
  return base::kOk;
}

uint32_t CHistoryManager::AddRef() {
  const uint32_t now = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  // The module counts as in use from the first reference on, so deleting a manager that never took
  // one leaves the count balanced.
  if (now == 1) AddModuleUse();
  return now;
}

uint32_t CHistoryManager::Release() {
  // The acquire-release order lets the deleting thread see what other threads wrote before they
  // gave up their references. The caller must hold a reference, or the unsigned count wraps.
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    ReleaseModuleUse();
    delete this;
  }
  return left;
}

base::HResult CHistoryManager::RunStatement(CHistoryTaskProxy::Kind kind, eBrowserMode mode,
                                                const SqlStatement& statement, bool begin, bool commit) {
  const auto proxy = CHistoryTaskProxy::Create(kind);
  if (!proxy) return kNothingDone;
  if (kind == CHistoryTaskProxy::kAdd) {
    // Read once, so that the proxy's user and the path looked up for it agree even when another
    // thread calls SetUser meanwhile.
    const uint64_t user_id = user_id_.load(std::memory_order_relaxed);
    proxy->SetUser(user_id);
    proxy->SetResolvedPath(BatchPath(mode, user_id, begin, commit));
  }
  proxy->Execute(mode, statement, begin, commit);
  return base::kOk;
}

std::u16string CHistoryManager::BatchPath(eBrowserMode mode, uint64_t user_id, bool begin, bool commit) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A begin drops whatever an unfinished batch left behind. An add that both begins and commits
  // stores no path, so the result is empty and the proxy resolves the database.
  if (begin) {
    batch_path_.reset();
    std::u16string path;
    if (!commit && CHistoryDataAdapter::Instance().GetStorePath(mode, user_id, path)) {
      batch_path_.emplace(user_id, std::move(path));
    }
  }
  std::u16string path;
  // For user 7 the begin stores (7, path), later adds get that path, and the commit gets it once
  // more before it is cleared. If the user becomes 9 in mid-batch, the ids differ and the result
  // is empty.
  if (batch_path_ && batch_path_->first == user_id) path = batch_path_->second;
  if (commit) batch_path_.reset();
  return path;
}

base::HResult CHistoryManager::RunQuery(eBrowserMode mode, SqlStatement statement, HistoryResultCallback callback) {
  const auto proxy = CHistoryTaskProxy::Create(CHistoryTaskProxy::kQuery);
  if (!proxy) return kNothingDone;
  return proxy->Query(mode, std::move(statement), std::move(callback)) ? base::kOk : kNothingDone;
}

base::HResult CHistoryManager::RunDelete(eBrowserMode mode, SqlStatement select, const SqlStatement& remove) {
  RunQuery(mode, std::move(select), [](base::HResult, const std::vector<base::ComPtr<IHistoryEntity>>&) {});
  return RunStatement(CHistoryTaskProxy::kDelete, mode, remove);
}

base::HResult CHistoryManager::AddHistory(eBrowserMode mode, const tagHistoryEntity& entity, bool begin,
                                              bool commit) {
  const base::Url parsed(entity.url);
  if (!parsed.IsValid()) {
    // The visit is refused, but the batch it belongs to still begins or ends
    // here: a batch whose last visit is refused must still be committed.
    if (begin || commit) RunStatement(CHistoryTaskProxy::kAdd, mode, SqlStatement{}, begin, commit);
    return kNothingDone;
  }
  // Trimming lets variants share one row: "a/b/" and " a/b" both become "a/b". UpdateHistory trims
  // the same way because its WHERE compares whole addresses.
  const std::u16string url = TrimBy(entity.url, u" /");
  return RunStatement(CHistoryTaskProxy::kAdd, mode, st::AddVisit(entity, url, parsed.GetHost()), begin, commit);
}

base::HResult CHistoryManager::UpdateHistory(eBrowserMode mode, const tagHistoryEntity& entity, uint32_t fields) {
  const std::u16string url = TrimBy(entity.url, u" /");
  const bool title = (fields & kUpdateTitle) != 0;
  const bool time = (fields & kUpdateAcctime) != 0;
  // Both flags (0x6) go into one statement, so no reader finds the new title beside the old time.
  // A value with neither bit falls through to kNothingDone.
  if (title && time) {
    return RunStatement(CHistoryTaskProxy::kUpdate, mode, st::UpdateTitleAndTime(entity.title, entity.acctime, url));
  }
  if (title) return RunStatement(CHistoryTaskProxy::kUpdate, mode, st::UpdateTitle(entity.title, url));
  if (time) return RunStatement(CHistoryTaskProxy::kUpdate, mode, st::UpdateTime(entity.acctime, url));
  return kNothingDone;
}

base::HResult CHistoryManager::ClearHistory(eBrowserMode mode) {
  return RunStatement(CHistoryTaskProxy::kClear, mode, st::Clear());
}

base::HResult CHistoryManager::GetHistory(eBrowserMode mode, int32_t first, int32_t end,
                                              HistoryResultCallback callback) {
  if (end < first) return base::kInvalidArg;
  // Rows 20 to 50 become LIMIT 30 OFFSET 20. Widening before the subtraction keeps a range from a
  // large negative first to a large end from overflowing 32 bits. Equal bounds give a limit of 0
  // and no rows.
  return RunQuery(mode, st::Page(int64_t{end} - first, first), std::move(callback));
}

base::HResult CHistoryManager::SearchHistory(eBrowserMode mode, const std::u16string& text, int32_t first,
                                                 int32_t end, HistoryResultCallback callback) {
  if (end < first) return base::kInvalidArg;
  const std::u16string trimmed = TrimBy(text, u" ");
  const std::vector<std::u16string> words = SplitWords(trimmed);
  if (words.empty()) return kNothingDone;
  // With equal bounds "foo bar" is sought as one phrase, inner space included. With 0 and 20 it is
  // two words in any order, one perhaps in the address and the other in the title.
  SqlStatement statement = first == end ? st::SearchAll(trimmed) : st::SearchWords(words, int64_t{end} - first, first);
  return RunQuery(mode, std::move(statement), std::move(callback));
}

base::HResult CHistoryManager::GetMostVisited(eBrowserMode mode, int32_t count, HistoryResultCallback callback) {
  return RunQuery(mode, st::MostVisited(kMostVisitedMinimum, count), std::move(callback));
}

base::HResult CHistoryManager::DeleteByUrlAndDay(eBrowserMode mode, const std::u16string& url, int64_t accday) {
  return RunDelete(mode, st::ByUrlAndDay(st::Verb::kSelect, url, accday),
                   st::ByUrlAndDay(st::Verb::kDelete, url, accday));
}

base::HResult CHistoryManager::DeleteByGuid(eBrowserMode mode, const std::u16string& guid) {
  return RunDelete(mode, st::ByGuid(st::Verb::kSelect, guid), st::ByGuid(st::Verb::kDelete, guid));
}

base::HResult CHistoryManager::DeleteByKeywords(eBrowserMode mode, const std::u16string& text) {
  const std::vector<std::u16string> words = SplitWords(TrimBy(text, u" "));
  // As in SearchHistory, an empty word list has to stop here, because the statement would
  // otherwise end in a WHERE without a condition.
  if (words.empty()) return kNothingDone;
  return RunDelete(mode, st::ByWords(st::Verb::kSelect, words), st::ByWords(st::Verb::kDelete, words));
}

base::HResult CHistoryManager::DeleteByTimeRange(eBrowserMode mode, int64_t from, int64_t to) {
  if (from > to) return base::kInvalidArg;
  return RunDelete(mode, st::ByTimeRange(st::Verb::kSelect, from, to), st::ByTimeRange(st::Verb::kDelete, from, to));
}

base::HResult CHistoryManager::DeleteByKeywordAndTime(eBrowserMode mode, const std::u16string& text, int64_t from,
                                                          int64_t to) {
  std::u16string keyword = TrimBy(text, u" ");
  std::erase(keyword, u' ');
  if (keyword.empty()) return kNothingDone;
  return RunDelete(mode, st::ByKeywordAndTime(st::Verb::kSelect, keyword, from, to),
                   st::ByKeywordAndTime(st::Verb::kDelete, keyword, from, to));
}

base::HResult CHistoryManager::SetUser(eBrowserMode /*mode*/, uint64_t user_id) {
  user_id_.store(user_id, std::memory_order_relaxed);
  return base::kOk;
}

void CHistoryManager::CreateTables() {
  RunStatement(CHistoryTaskProxy::kCreate, kBrowserModeNormal, st::CreateTable());
  RunStatement(CHistoryTaskProxy::kCreate, kBrowserModeSecond, st::CreateTable());
}

base::HResult CHistoryManager::Init() {
  CreateTables();
  // The listener holds a plain pointer and no reference, so it does not keep the manager alive.
  const int registration = base::DataManager::Instance().AddAccountListener([this] { CreateTables(); });
  std::optional<int> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated Init swaps in the new registration and removes the old one below; otherwise each
    // account event would create the tables once per Init call.
    previous = listener_registration_;
    listener_registration_ = registration;
  }
  if (previous) base::DataManager::Instance().RemoveAccountListener(*previous);
  return base::kOk;
}

base::HResult CHistoryManager::Uninit() {
  std::optional<int> registration;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registration = listener_registration_;
    listener_registration_.reset();
  }
  if (registration) base::DataManager::Instance().RemoveAccountListener(*registration);
  // The task captures nothing of this object, so it may run after the manager is gone.
  base::ThreadManager::Instance().PostTask(base::ThreadManager::kFileThread,
                                               [] { CDataExecuter::Instance().UnInit_FileThread(); });
  return base::kOk;
}

base::HResult CHistoryManager::AddObserver(IHistoryObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!observer || std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return kNothingDone;
  observer->AddRef();
  observers_.push_back(observer);
  return base::kOk;
}

base::HResult CHistoryManager::RemoveObserver(IHistoryObserver* observer) {
  IHistoryObserver* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) {
      removed = *it;
      observers_.erase(it);
    }
  }
  // Released after unlocking, as in the destructor. An observer that is not listed, null included,
  // still gives kOk.
  if (removed) removed->Release();
  return base::kOk;
}

}  // namespace History
