#include "history/history_manager.h"

#include <algorithm>

#include "history/data_executer.h"
#include "history/history_table.h"
#include "history/module_usage.h"
#include "platform/data_manager.h"
#include "platform/thread_manager.h"
#include "platform/url.h"

namespace History {

namespace st = statements;

CHistoryManager::~CHistoryManager() {
  std::vector<IHistoryObserver*> observers;
  std::optional<int> registration;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observers.swap(observers_);
    registration = listener_registration_;
    listener_registration_.reset();
  }
  // A manager freed without Uninit must not leave a listener behind that
  // points at it.
  if (registration) platform::DataManager::Instance().RemoveAccountListener(*registration);
  for (IHistoryObserver* o : observers) o->Release();
}

platform::HResult CHistoryManager::QueryInterface(const platform::Guid& iid, void** out) {
  if (!out) return platform::kInvalidArg;
  if (iid == kIHistoryManagerId || iid == kIUnknownId) {
    *out = static_cast<IHistoryManager*>(this);
  } else if (iid == kIHistoryObserverMgrId) {
    *out = static_cast<IHistoryObserverMgr*>(this);
  } else {
    *out = nullptr;
    return platform::kNoInterface;
  }
  AddRef();
  return platform::kOk;
}

uint32_t CHistoryManager::AddRef() {
  const uint32_t now = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (now == 1) AddModuleUse();
  return now;
}

uint32_t CHistoryManager::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    ReleaseModuleUse();
    delete this;
  }
  return left;
}

platform::HResult CHistoryManager::RunStatement(CHistoryTaskProxy::Kind kind, eBrowserMode mode,
                                                const SqlStatement& statement, bool begin, bool commit) {
  const auto proxy = CHistoryTaskProxy::Create(kind);
  if (!proxy) return kNothingDone;
  if (kind == CHistoryTaskProxy::kAdd) {
    const uint64_t user_id = user_id_.load(std::memory_order_relaxed);
    proxy->SetUser(user_id);
    proxy->SetResolvedPath(BatchPath(mode, user_id, begin, commit));
  }
  proxy->Execute(mode, statement, begin, commit);
  return platform::kOk;
}

std::u16string CHistoryManager::BatchPath(eBrowserMode mode, uint64_t user_id, bool begin, bool commit) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (begin) {
    batch_path_.reset();
    std::u16string path;
    if (!commit && CHistoryDataAdapter::Instance().GetStorePath(mode, user_id, path)) {
      batch_path_.emplace(user_id, std::move(path));
    }
  }
  std::u16string path;
  if (batch_path_ && batch_path_->first == user_id) path = batch_path_->second;
  if (commit) batch_path_.reset();
  return path;
}

platform::HResult CHistoryManager::RunQuery(eBrowserMode mode, SqlStatement statement, HistoryResultCallback callback) {
  const auto proxy = CHistoryTaskProxy::Create(CHistoryTaskProxy::kQuery);
  if (!proxy) return kNothingDone;
  return proxy->Query(mode, std::move(statement), std::move(callback)) ? platform::kOk : kNothingDone;
}

platform::HResult CHistoryManager::RunDelete(eBrowserMode mode, SqlStatement select, const SqlStatement& remove) {
  RunQuery(mode, std::move(select), [](platform::HResult, const std::vector<platform::ComPtr<IHistoryEntity>>&) {});
  return RunStatement(CHistoryTaskProxy::kDelete, mode, remove);
}

platform::HResult CHistoryManager::AddHistory(eBrowserMode mode, const tagHistoryEntity& entity, bool begin,
                                              bool commit) {
  const platform::Url parsed(entity.url);
  if (!parsed.IsValid()) {
    // The visit is refused, but the batch it belongs to still begins or ends
    // here: a batch whose last visit is refused must still be committed.
    if (begin || commit) RunStatement(CHistoryTaskProxy::kAdd, mode, SqlStatement{}, begin, commit);
    return kNothingDone;
  }
  const std::u16string url = TrimBy(entity.url, u" /");
  return RunStatement(CHistoryTaskProxy::kAdd, mode, st::AddVisit(entity, url, parsed.GetHost()), begin, commit);
}

platform::HResult CHistoryManager::UpdateHistory(eBrowserMode mode, const tagHistoryEntity& entity, uint32_t fields) {
  const std::u16string url = TrimBy(entity.url, u" /");
  const bool title = (fields & kUpdateTitle) != 0;
  const bool time = (fields & kUpdateAcctime) != 0;
  if (title && time) {
    return RunStatement(CHistoryTaskProxy::kUpdate, mode, st::UpdateTitleAndTime(entity.title, entity.acctime, url));
  }
  if (title) return RunStatement(CHistoryTaskProxy::kUpdate, mode, st::UpdateTitle(entity.title, url));
  if (time) return RunStatement(CHistoryTaskProxy::kUpdate, mode, st::UpdateTime(entity.acctime, url));
  return kNothingDone;
}

platform::HResult CHistoryManager::ClearHistory(eBrowserMode mode) {
  return RunStatement(CHistoryTaskProxy::kClear, mode, st::Clear());
}

platform::HResult CHistoryManager::GetHistory(eBrowserMode mode, int32_t first, int32_t end,
                                              HistoryResultCallback callback) {
  if (end < first) return platform::kInvalidArg;
  return RunQuery(mode, st::Page(int64_t{end} - first, first), std::move(callback));
}

platform::HResult CHistoryManager::SearchHistory(eBrowserMode mode, const std::u16string& text, int32_t first,
                                                 int32_t end, HistoryResultCallback callback) {
  if (end < first) return platform::kInvalidArg;
  const std::u16string trimmed = TrimBy(text, u" ");
  const std::vector<std::u16string> words = SplitWords(trimmed);
  if (words.empty()) return kNothingDone;
  SqlStatement statement = first == end ? st::SearchAll(trimmed) : st::SearchWords(words, int64_t{end} - first, first);
  return RunQuery(mode, std::move(statement), std::move(callback));
}

platform::HResult CHistoryManager::GetMostVisited(eBrowserMode mode, int32_t count, HistoryResultCallback callback) {
  return RunQuery(mode, st::MostVisited(kMostVisitedMinimum, count), std::move(callback));
}

platform::HResult CHistoryManager::DeleteByUrlAndDay(eBrowserMode mode, const std::u16string& url, int64_t accday) {
  return RunDelete(mode, st::ByUrlAndDay(st::Verb::kSelect, url, accday),
                   st::ByUrlAndDay(st::Verb::kDelete, url, accday));
}

platform::HResult CHistoryManager::DeleteByGuid(eBrowserMode mode, const std::u16string& guid) {
  return RunDelete(mode, st::ByGuid(st::Verb::kSelect, guid), st::ByGuid(st::Verb::kDelete, guid));
}

platform::HResult CHistoryManager::DeleteByKeywords(eBrowserMode mode, const std::u16string& text) {
  const std::vector<std::u16string> words = SplitWords(TrimBy(text, u" "));
  if (words.empty()) return kNothingDone;
  return RunDelete(mode, st::ByWords(st::Verb::kSelect, words), st::ByWords(st::Verb::kDelete, words));
}

platform::HResult CHistoryManager::DeleteByTimeRange(eBrowserMode mode, int64_t from, int64_t to) {
  if (from > to) return platform::kInvalidArg;
  return RunDelete(mode, st::ByTimeRange(st::Verb::kSelect, from, to), st::ByTimeRange(st::Verb::kDelete, from, to));
}

platform::HResult CHistoryManager::DeleteByKeywordAndTime(eBrowserMode mode, const std::u16string& text, int64_t from,
                                                          int64_t to) {
  std::u16string keyword = TrimBy(text, u" ");
  std::erase(keyword, u' ');
  if (keyword.empty()) return kNothingDone;
  return RunDelete(mode, st::ByKeywordAndTime(st::Verb::kSelect, keyword, from, to),
                   st::ByKeywordAndTime(st::Verb::kDelete, keyword, from, to));
}

platform::HResult CHistoryManager::SetUser(eBrowserMode /*mode*/, uint64_t user_id) {
  user_id_.store(user_id, std::memory_order_relaxed);
  return platform::kOk;
}

void CHistoryManager::CreateTables() {
  RunStatement(CHistoryTaskProxy::kCreate, kBrowserModeNormal, st::CreateTable());
  RunStatement(CHistoryTaskProxy::kCreate, kBrowserModeSecond, st::CreateTable());
}

platform::HResult CHistoryManager::Init() {
  CreateTables();
  const int registration = platform::DataManager::Instance().AddAccountListener([this] { CreateTables(); });
  std::optional<int> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = listener_registration_;
    listener_registration_ = registration;
  }
  if (previous) platform::DataManager::Instance().RemoveAccountListener(*previous);
  return platform::kOk;
}

platform::HResult CHistoryManager::Uninit() {
  std::optional<int> registration;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    registration = listener_registration_;
    listener_registration_.reset();
  }
  if (registration) platform::DataManager::Instance().RemoveAccountListener(*registration);
  platform::ThreadManager::Instance().PostTask(platform::ThreadManager::kFileThread,
                                               [] { CDataExecuter::Instance().UnInit_FileThread(); });
  return platform::kOk;
}

platform::HResult CHistoryManager::AddObserver(IHistoryObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!observer || std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return kNothingDone;
  observer->AddRef();
  observers_.push_back(observer);
  return platform::kOk;
}

platform::HResult CHistoryManager::RemoveObserver(IHistoryObserver* observer) {
  IHistoryObserver* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) {
      removed = *it;
      observers_.erase(it);
    }
  }
  if (removed) removed->Release();
  return platform::kOk;
}

}  // namespace History
