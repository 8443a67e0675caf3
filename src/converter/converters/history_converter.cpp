#include "converter/converters/history_converter.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include "converter/converters/directory_tree.h"
#include "converter/converters/user_data_path.h"
#include "history/data_adapter.h"
#include "history/history_handoff.h"
#include "platform/clock.h"
#include "platform/db_password.h"
#include "platform/file_system.h"
#include "platform/locale_compare.h"

namespace {

constexpr char16_t kLegacyFile[] = u"history.db";
constexpr char16_t kHistoryTable[] = u"history";
constexpr char16_t kInputHistoryTable[] = u"inputhistory";
constexpr int64_t kSecondsPerDay = 86400;

// The target table exactly as the browser's history store expects it.
constexpr char16_t kCreateTarget[] =
    u"CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY KEY NOT NULL,\t\t\t\t\t\t\t\tguid LONGVARCHAR, url "
    u"LONGVARCHAR, accday INTEGER, title LONGVARCHAR,\t\t\t\t\t\t\tdomain LONGVARCHAR, acctime INTEGER, hitcount "
    u"INTEGER NOT NULL DEFAULT 1,\t\t\t\tRESERVERD0\tINTEGER,\t\t\t\t\tRESERVERD1\tINTEGER,\t\t\t\t\tRESERVERD2\t"
    u"INTEGER,\t\t\t\t\tRESERVERD3\tINTEGER,\t\t\t\t\tRESERVERD4\tINTEGER,\t\t\t\t\tRESERVERD5\tLONGVARCHAR,\t\t\t\t"
    u"RESERVERD6\tLONGVARCHAR,\t\t\t\tRESERVERD7\tLONGVARCHAR,\t\t\t\tRESERVERD8\tLONGVARCHAR,\t\t\t\tRESERVERD9\t"
    u"LONGVARCHAR,\t\t\t\tUNIQUE(url, accday));";

// Positions of the legacy table's columns.
constexpr int kIdColumn = 0;
constexpr int kUrlColumn = 1;
constexpr int kTitleColumn = 3;
constexpr int kAccessTimeColumn = 4;

// Whole days from `then` to `now`, truncated toward zero; a visit in the
// future gives 0 or less. Differences beyond the 64-bit range saturate.
int64_t DaysBetween(int64_t then, int64_t now) {
  int64_t seconds = 0;
  if (__builtin_sub_overflow(now, then, &seconds)) {
    return then > now ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return seconds / kSecondsPerDay;
}

// How long the target waits for another connection's write to end: the
// history store's own connections write into the same files (another
// conversion of user 0, say) and wait as long.
constexpr int kBusyTimeoutMs = 1000;

// Drops the history table when it exists and creates it anew. False when the
// database does not open or the table cannot be reset.
bool ResetTargetTable(vuzurur::IDBSyncOperator& db, const std::u16string& path) {
  std::string password;
  if (!platform::GetDBPassword(path, password) || password.empty()) return false;
  if (!db.Open(path, password, kBusyTimeoutMs)) return false;
  bool ok = true;
  if (db.IsTableExist(kHistoryTable)) ok = db.Execute(u"DROP TABLE history;");
  ok = ok && db.Execute(kCreateTarget);
  db.Close();
  return ok;
}

// The store keeps a user's visits by user id. A user text that is not that
// id's folder name ("", a name that is not a number) has its visits kept in
// the database of the user its id stands for; that database needs the table
// too, or the visits would be dropped. It is created there when missing,
// never reset: it belongs to that other user.
void EnsureStoreTable(uint64_t user_id, const std::u16string& target_path) {
  std::u16string store_path;
  if (!History::CHistoryDataAdapter::Instance().GetStorePath(History::kBrowserModeNormal, user_id, store_path)) return;
  if (platform::NormalizeDbPath(store_path) == platform::NormalizeDbPath(target_path)) return;
  std::string password;
  if (CreateDirectoryTree(FolderOfPath(store_path)) == 0 || !platform::GetDBPassword(store_path, password)) return;
  vuzurur::EnsureTable(store_path, kHistoryTable, kCreateTarget, password);
}

}  // namespace

CHistoryConverter::CHistoryConverter()
    : legacy_db_(vuzurur::CreateDBSyncOperator()), target_db_(vuzurur::CreateDBSyncOperator()) {}

CHistoryConverter::~CHistoryConverter() {
  if (legacy_db_) legacy_db_->Close();
  if (target_db_) target_db_->Close();
}

uint64_t CHistoryConverter::UserIdOf(const std::u16string& user) {
  if (user.empty()) return 0;
  uint64_t id = 0;
  for (const char16_t c : user) {
    if (c < u'0' || c > u'9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - u'0');
    if (id > (UINT64_MAX - digit) / 10) return 0;
    id = id * 10 + digit;
  }
  return id;
}

int CHistoryConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  legacy_path_ = source + u"\\" + kLegacyFile;
  if (!platform::FileExists(legacy_path_) || !legacy_db_) return 0;
  if (!legacy_db_->Open(legacy_path_, std::string(), 0)) return 0;
  int result = 0;
  if (legacy_db_->IsTableExist(kHistoryTable) && legacy_db_->IsTableExist(kInputHistoryTable)) {
    if (const auto reader = legacy_db_->ExecuteReader(u"SELECT * FROM history;")) {
      records_.clear();
      while (reader->Read()) {
        std::u16string id = reader->GetString16(kIdColumn);
        if (id.empty()) continue;
        records_.insert_or_assign(std::move(id),
                                  LegacyVisit{reader->GetString16(kUrlColumn), reader->GetString16(kTitleColumn),
                                              reader->GetInt64(kAccessTimeColumn)});
      }
      reader->Close();
      result = 1;
    }
  }
  legacy_db_->Close();
  return result;
}

int CHistoryConverter::convert(const std::u16string& /*source*/, const std::u16string& user) {
  try {
    target_path_ = BuildUserDataPath(kHistoryDbTemplate, user);
    if (target_path_.empty() || CreateDirectoryTree(FolderOfPath(target_path_)) == 0) return 0;
    if (!target_db_ || !ResetTargetTable(*target_db_, target_path_)) return 0;

    const uint64_t user_id = UserIdOf(user);
    EnsureStoreTable(user_id, target_path_);

    const int64_t now = platform::NowUnixSeconds();
    struct Kept {
      const std::u16string* id;
      const LegacyVisit* legacy;
      int64_t days;
    };
    std::vector<Kept> kept;
    for (const auto& [id, legacy] : records_) {
      const int64_t days = DaysBetween(legacy.access_time, now);
      if (days <= kKeptDays) kept.push_back(Kept{&id, &legacy, days});
    }
    // Ids are unique, and the locale comparison tells different texts apart,
    // so the order is total. Legacy ids are mostly plain ASCII, whose code
    // unit order the user's locale mostly keeps: sorting by code units first
    // and checking the result takes n - 1 locale comparisons instead of
    // n log n whenever that holds.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return *a.id < *b.id; });
    const auto in_locale_order = [](const Kept& a, const Kept& b) {
      return platform::CompareInUserLocale(*a.id, *b.id) < 0;
    };
    if (!std::is_sorted(kept.begin(), kept.end(), in_locale_order)) {
      std::sort(kept.begin(), kept.end(), in_locale_order);
    }

    std::vector<History::tagHistoryEntity> visits;
    visits.reserve(kept.size());
    for (const auto& [id, legacy, days] : kept) {
      History::tagHistoryEntity visit;
      visit.id = 0;
      visit.accday = days;
      visit.guid = History::NewGuidText();
      visit.url = legacy->url;
      visit.title = legacy->title;
      visit.acctime = legacy->access_time;
      visit.hitcount = 1;
      visits.push_back(std::move(visit));
    }
    History::AddHistoryBatch(History::kBrowserModeNormal, visits, user_id);
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}
