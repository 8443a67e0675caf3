#include "history/history_handoff.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "base/db_password.h"
#include "base/guid.h"
#include "base/url.h"
#include "history/data_executer.h"
#include "history/history_table.h"
#include "platform/random.h"

namespace History {
namespace {

// Random (version 4) GUIDs drawn from a per-thread pool of random bytes, so
// that one read of the system's random source serves many GUIDs.
class GuidPool {
 public:
  std::optional<base::Guid> Next() {
    if (next_ + 16 > bytes_.size()) {
      if (!platform::RandomBytes(16 * kGuidsPerRead, bytes_)) return std::nullopt;
      next_ = 0;
    }
    auto b = [&](size_t i) { return static_cast<uint8_t>(bytes_[next_ + i]); };
    base::Guid g;
    g.data1 = (uint32_t{b(0)} << 24) | (uint32_t{b(1)} << 16) | (uint32_t{b(2)} << 8) | b(3);
    g.data2 = static_cast<uint16_t>((b(4) << 8) | b(5));
    g.data3 = static_cast<uint16_t>((((b(6) << 8) | b(7)) & 0x0FFF) | 0x4000);
    for (size_t i = 0; i < 8; ++i) g.data4[i] = b(8 + i);
    g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
    next_ += 16;
    return g;
  }

 private:
  static constexpr size_t kGuidsPerRead = 256;
  std::string bytes_;
  size_t next_ = 0;
};

// The run under which each database's table was last reset by a unit, by
// normalised path. Kept for the life of the process (closing the executer's
// databases does not end a run).
class ResetRecord {
 public:
  bool ResetIn(const std::u16string& key, uint64_t run) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = runs_.find(key);
    return it != runs_.end() && it->second == run;
  }
  void Record(const std::u16string& key, uint64_t run) {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_[key] = run;
  }

 private:
  std::mutex mutex_;
  std::map<std::u16string, uint64_t> runs_;  // guarded by mutex_
};

ResetRecord& Resets() {
  static auto* record = new ResetRecord();
  return *record;
}

// The open unit groups: run -> members that have not left yet.
class UnitGroups {
 public:
  void Open(uint64_t run, int members) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (members > 0) remaining_[run] = members;
  }
  bool IsOpen(uint64_t run) {
    std::lock_guard<std::mutex> lock(mutex_);
    return remaining_.count(run) != 0;
  }
  // True when this was the last member.
  bool Leave(uint64_t run) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = remaining_.find(run);
    if (it == remaining_.end()) return false;
    if (--it->second > 0) return false;
    remaining_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<uint64_t, int> remaining_;  // guarded by mutex_
};

UnitGroups& Groups() {
  static auto* groups = new UnitGroups();
  return *groups;
}

std::mutex g_hook_mutex;
BatchHook g_hook;  // guarded by g_hook_mutex

void Hook(BatchStage stage, const std::u16string& path) {
  BatchHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) hook(stage, path);
}

// Whether an address is one the store takes, and its host. The address the
// last call parsed is remembered: visits of one page follow each other.
class ParsedAddress {
 public:
  bool Parse(const std::u16string& url) {
    if (parsed_ && url == url_) return valid_;
    const base::Url parsed(url);
    url_ = url;
    valid_ = parsed.IsValid();
    host_ = parsed.GetHost();
    parsed_ = true;
    return valid_;
  }
  const std::u16string& host() const { return host_; }

 private:
  bool parsed_ = false;
  bool valid_ = false;
  std::u16string url_;
  std::u16string host_;
};

// Visits of one address and day that follow each other, written as one add
// of that many visits: the row the store's add would leave after each of them
// in turn, without the rows in between.
class PendingRow {
 public:
  // Takes a visit the store accepts (`key` its trimmed address, `host` its
  // host); `visit` is left holding whatever the caller may overwrite. False
  // when the row of the visits before it could not be written.
  bool Take(vuzurur::IDBSyncOperator& db, tagHistoryEntity& visit, std::u16string_view key,
            const std::u16string& host) {
    if (visits_ > 0 && (visit.accday != last_.accday || key != key_) && !Flush(db)) return false;
    if (visits_ == 0) key_.assign(key);
    host_ = host;
    std::swap(last_, visit);
    ++visits_;
    return true;
  }
  // Writes the pending row, if any. False when that failed.
  bool Flush(vuzurur::IDBSyncOperator& db) {
    if (visits_ == 0) return true;
    const int64_t visits = visits_;
    visits_ = 0;
    return RunAddVisits(db, last_, key_, host_, visits);
  }

 private:
  tagHistoryEntity last_;  // the latest visit taken
  std::u16string key_;
  std::u16string host_;
  int64_t visits_ = 0;
};

HistoryBatchResult WriteUnit(const std::u16string& path, uint64_t run, const std::u16string& create_sql,
                             const VisitSource* next) {
  HistoryBatchResult result;
  const std::u16string key = base::NormalizeDbPath(path);
  Hook(BatchStage::kReserving, path);
  bool reset = false;
  const bool grouped = Groups().IsOpen(run);
  const auto add_visits = [&](vuzurur::IDBSyncOperator& db) {
    reset = !Resets().ResetIn(key, run);
    if (reset && !db.Execute(u"DROP TABLE IF EXISTS history;")) return false;
    if (!db.Execute(create_sql)) return false;
    Hook(BatchStage::kTableReady, path);
    if (!next) return true;
    tagHistoryEntity visit;
    PendingRow row;
    ParsedAddress address;
    while ((*next)(visit)) {
      if (!address.Parse(visit.url)) {
        ++result.refused;
        continue;
      }
      if (!row.Take(db, visit, TrimViewBy(visit.url, u" /"), address.host())) return false;
      ++result.added;
    }
    return row.Flush(db);
  };
  if (grouped) {
    // The member is still in the group while it writes, so the group cannot
    // commit under it. The reset counts for the run's later units (which
    // join this same transaction) as soon as this unit succeeded, before the
    // database is let go.
    result.ok = CDataExecuter::Instance().RunInGroupTransaction(path, run, [&](vuzurur::IDBSyncOperator& db) {
      if (!add_visits(db)) return false;
      if (reset) Resets().Record(key, run);
      return true;
    });
  } else {
    result.ok = CDataExecuter::Instance().RunTransaction(path, add_visits, [&] {
      if (reset) Resets().Record(key, run);
      Hook(BatchStage::kCommitted, path);
    });
  }
  result.reset = result.ok && reset;
  if (!result.ok) result.added = 0;
  return result;
}

}  // namespace

IHistoryManager* CreateHistoryManager() { return new (std::nothrow) CHistoryManager(); }

int AddHistoryBatch(eBrowserMode mode, const std::vector<tagHistoryEntity>& visits, uint64_t user_id) {
  // The manager is never initialised and takes no reference: it is freed
  // directly once the adds have run.
  const std::unique_ptr<IHistoryManager> manager(CreateHistoryManager());
  if (!manager) return 0;
  manager->SetUser(mode, user_id);
  const size_t n = visits.size();
  for (size_t i = 0; i < n; ++i) manager->AddHistory(mode, visits[i], i == 0, i + 1 == n);
  return 0;
}

HistoryBatchResult WriteHistoryBatch(eBrowserMode mode, uint64_t user_id, uint64_t run,
                                     const std::u16string& create_sql, const VisitSource& next) {
  std::u16string path;
  if (!CHistoryDataAdapter::Instance().GetStorePath(mode, user_id, path)) return {};
  return WriteUnit(path, run, create_sql, &next);
}

bool ResetHistoryTable(const std::u16string& path, uint64_t run, const std::u16string& create_sql) {
  return WriteUnit(path, run, create_sql, nullptr).ok;
}

void OpenUnitGroup(uint64_t run, int members) { Groups().Open(run, members); }

void LeaveUnitGroup(uint64_t run) {
  if (Groups().Leave(run)) CDataExecuter::Instance().CommitGroup(run);
}

void SetBatchHookForTesting(BatchHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  g_hook = std::move(hook);
}

std::u16string NewGuidText() {
  thread_local GuidPool pool;
  const auto guid = pool.Next();
  return guid ? guid->ToUuidString() : std::u16string();
}

}  // namespace History
