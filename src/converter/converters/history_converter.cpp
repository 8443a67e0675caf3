#include "converter/converters/history_converter.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <functional>
#include <limits>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/db_password.h"
#include "converter/converters/conversion_run.h"
#include "converter/converters/directory_tree.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "history/data_adapter.h"
#include "history/history_handoff.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace {

constexpr char16_t kLegacyFile[] = u"history.db";
constexpr char16_t kHistoryTable[] = u"history";
constexpr char16_t kInputHistoryTable[] = u"inputhistory";
constexpr int64_t kSecondsPerDay = 86400;
constexpr char kLogTag[] = "QVConvert\\myConvertTool\\HistoryConverter";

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

// The starts of the local days around `now` that kept visits can fall on,
// asked of the system once per day rather than once per visit. Each start
// is found from a time well inside its day, so days of 23 or 25 hours are
// neither skipped nor counted twice.
class DayStarts {
 public:
  explicit DayStarts(int64_t now) {
    auto today = platform::LocalMidnight(now);
    if (!today) return;
    starts_.push_back(*today);
    for (int64_t i = 0; i <= CHistoryConverter::kKeptDays + 1; ++i) {
      const auto earlier = platform::LocalMidnight(starts_.front() - kSecondsPerDay / 2);
      if (!earlier || *earlier >= starts_.front()) break;
      starts_.insert(starts_.begin(), *earlier);
    }
    for (int i = 0; i < 2; ++i) {
      const auto later = platform::LocalMidnight(starts_.back() + kSecondsPerDay * 3 / 2);
      if (!later || *later <= starts_.back()) break;
      starts_.push_back(*later);
    }
  }

  // The start of the local day of `t`.
  int64_t Of(int64_t t) const {
    if (starts_.size() >= 2 && t >= starts_.front() && t < starts_.back()) {
      return *(std::upper_bound(starts_.begin(), starts_.end(), t) - 1);
    }
    // Outside the days above (a clock that moved): ask the system.
    return platform::LocalMidnight(t).value_or(t - t % kSecondsPerDay);
  }

 private:
  std::vector<int64_t> starts_;  // ascending
};

// The address without leading and trailing spaces and slashes: what the
// store keys a visit by.
std::pair<uint32_t, uint32_t> KeyRange(std::string_view url) {
  const size_t first = url.find_first_not_of(" /");
  if (first == std::string_view::npos) return {0, 0};
  const size_t last = url.find_last_not_of(" /");
  return {static_cast<uint32_t>(first), static_cast<uint32_t>(last - first + 1)};
}

// The rank in byte order of each of `count` keys that `key_of(i)` gives;
// equal keys share a rank. Each distinct key is compared with others only
// while the distinct keys are sorted, not once per visit that carries it.
template <typename KeyOf>
std::vector<uint32_t> RankKeys(size_t count, const KeyOf& key_of) {
  std::vector<std::string_view> distinct;
  std::vector<uint32_t> id_of(count);
  // Open addressing: 0 is empty, d + 1 the distinct key d.
  std::vector<uint32_t> slots(std::bit_ceil(std::max<size_t>(16, count * 2)), 0);
  const size_t mask = slots.size() - 1;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view key = key_of(i);
    size_t slot = std::hash<std::string_view>{}(key) & mask;
    while (slots[slot] != 0 && distinct[slots[slot] - 1] != key) slot = (slot + 1) & mask;
    if (slots[slot] == 0) {
      distinct.push_back(key);
      slots[slot] = static_cast<uint32_t>(distinct.size());
    }
    id_of[i] = slots[slot] - 1;
  }
  slots = {};
  std::vector<uint32_t> by_text(distinct.size());
  for (uint32_t d = 0; d < by_text.size(); ++d) by_text[d] = d;
  std::sort(by_text.begin(), by_text.end(), [&](uint32_t a, uint32_t b) { return distinct[a] < distinct[b]; });
  std::vector<uint32_t> rank_of(distinct.size());
  for (uint32_t r = 0; r < by_text.size(); ++r) rank_of[by_text[r]] = r;
  for (uint32_t& id : id_of) id = rank_of[id];
  return id_of;
}

}  // namespace

CHistoryConverter::CHistoryConverter() : legacy_db_(vuzurur::CreateDBSyncOperator()) {}

CHistoryConverter::~CHistoryConverter() {
  if (legacy_db_) legacy_db_->Close();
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

void CHistoryConverter::Clear() {
  blocks_.clear();
  block_left_ = 0;
  block_next_ = nullptr;
  kept_.clear();
  ids_.clear();
  id_count_ = 0;
  future_visits_ = 0;
  counts_ = ConversionCounts{};
}

char* CHistoryConverter::Allocate(size_t size) {
  constexpr size_t kBlock = size_t{1} << 20;
  if (size > block_left_) {
    const size_t block = std::max(size, kBlock);
    blocks_.push_back(std::make_unique<char[]>(block));
    block_next_ = blocks_.back().get();
    block_left_ = block;
  }
  char* out = block_next_;
  block_next_ += size;
  block_left_ -= size;
  return out;
}

size_t CHistoryConverter::FindSlot(std::string_view id, size_t hash) const {
  const size_t mask = ids_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = ids_[slot];
    if (entry == 0 || IdOf(kept_[entry - 1]) == id) return slot;
  }
}

void CHistoryConverter::GrowIds() {
  std::vector<uint32_t> old;
  old.swap(ids_);
  ids_.assign(std::max<size_t>(1024, old.size() * 2), 0);
  for (const uint32_t entry : old) {
    if (entry == 0) continue;
    const std::string_view id = IdOf(kept_[entry - 1]);
    ids_[FindSlot(id, std::hash<std::string_view>{}(id))] = entry;
  }
}

void CHistoryConverter::Take(std::string_view id, std::string_view url, std::string_view title, int64_t access_time,
                             bool keep) {
  if (ids_.empty()) GrowIds();
  const size_t hash = std::hash<std::string_view>{}(id);
  size_t slot = FindSlot(id, hash);
  if (ids_[slot] != 0) {
    // A later row of the same id replaces the earlier one.
    kept_[ids_[slot] - 1].live = false;
  }
  if (!keep) return;
  if (url.size() > UINT32_MAX || title.size() > UINT32_MAX || id.size() > UINT32_MAX ||
      kept_.size() >= UINT32_MAX - 1) {
    return;
  }
  Kept k;
  char* text = Allocate(id.size() + url.size() + title.size());
  std::copy(id.begin(), id.end(), text);
  std::copy(url.begin(), url.end(), text + id.size());
  std::copy(title.begin(), title.end(), text + id.size() + url.size());
  k.text = text;
  k.id_len = static_cast<uint32_t>(id.size());
  k.url_len = static_cast<uint32_t>(url.size());
  k.title_len = static_cast<uint32_t>(title.size());
  std::tie(k.key_begin, k.key_len) = KeyRange(url);
  k.access_time = access_time;
  kept_.push_back(k);
  const uint32_t entry = static_cast<uint32_t>(kept_.size());
  if (ids_[slot] == 0) {
    ++id_count_;
    if (id_count_ * 2 > ids_.size()) {
      ids_[slot] = entry;
      GrowIds();
      return;
    }
  }
  ids_[slot] = entry;
}

int64_t CHistoryConverter::kept_visit_count() const {
  return static_cast<int64_t>(std::count_if(kept_.begin(), kept_.end(), [](const Kept& k) { return k.live; }));
}

int CHistoryConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  legacy_path_ = source + u"\\" + kLegacyFile;
  Clear();
  if (!platform::FileExists(legacy_path_) || !legacy_db_) return 0;
  if (!legacy_db_->Open(legacy_path_, std::string(), 0)) return 0;
  int result = 0;
  try {
    if (legacy_db_->IsTableExist(kHistoryTable) && legacy_db_->IsTableExist(kInputHistoryTable)) {
      if (const auto reader = legacy_db_->ExecuteReader(u"SELECT * FROM history;")) {
        now_ = platform::NowUnixSeconds();
        size_t rows = 0;
        while (reader->Read()) {
          ++rows;
          // Views into the current row: Take copies what it keeps.
          const std::string_view id = reader->GetStringView(kIdColumn);
          if (id.empty()) continue;
          const int64_t access_time = reader->GetInt64(kAccessTimeColumn);
          bool keep = DaysBetween(access_time, now_) <= kKeptDays;
          if (keep && access_time > now_ && access_time - now_ > kFutureToleranceSeconds) {
            keep = false;
            ++future_visits_;
          }
          if (keep) {
            Take(id, reader->GetStringView(kUrlColumn), reader->GetStringView(kTitleColumn), access_time, true);
          } else {
            Take(id, {}, {}, access_time, false);
          }
        }
        counts_.read = static_cast<int64_t>(rows);
        if (reader->Failed()) {
          // A damaged table read only in part must not pass for the whole.
          driver::LogAs(driver::kLevelFailure, kLogTag,
                        u"history: reading %s failed after %u rows; nothing is converted\r\n", legacy_path_,
                        static_cast<unsigned>(rows));
          Clear();
        } else {
          result = 1;
        }
        reader->Close();
      }
    }
  } catch (const std::exception&) {
    Clear();
    result = 0;
  }
  legacy_db_->Close();
  if (future_visits_ != 0) {
    driver::Log(u"history: %u visits of %s lie more than a day in the future and are left out\r\n",
                static_cast<unsigned>(future_visits_), legacy_path_);
  }
  return result;
}

int CHistoryConverter::convert(const std::u16string& /*source*/, const std::u16string& user) {
  try {
    const uint64_t run = CurrentConversionRun();
    const uint64_t user_id = UserIdOf(user);
    const std::u16string target_path = BuildUserDataPath(kHistoryDbTemplate, user);
    std::u16string store_path;
    if (target_path.empty() ||
        !History::CHistoryDataAdapter::Instance().GetStorePath(History::kBrowserModeNormal, user_id, store_path) ||
        CreateDirectoryTree(FolderOfPath(target_path)) == 0 || CreateDirectoryTree(FolderOfPath(store_path)) == 0) {
      driver::LogAs(driver::kLevelFailure, kLogTag, u"history: no target folder for user \"%s\"\r\n", user);
      return 0;
    }
    // The store keeps a user's visits by user id: a user text that is not
    // that id's folder name ("", a name that is not a number) has its own
    // target prepared as the template names it, while its visits go to the
    // store of the id.
    if (base::NormalizeDbPath(store_path) != base::NormalizeDbPath(target_path) &&
        !History::ResetHistoryTable(target_path, run, kCreateTarget)) {
      driver::LogAs(driver::kLevelFailure, kLogTag, u"history: cannot prepare %s\r\n", target_path);
      return 0;
    }

    // The visits in the order of the store's unique index (address, day),
    // so that the writes append to it; visits of one address and day oldest
    // first, so that the newest gives the row its time and title.
    const DayStarts days(now_);
    struct Place {
      uint32_t rank;   // of the visit's address among all addresses
      uint32_t index;  // in kept_
    };
    std::vector<Place> order;
    for (uint32_t i = 0; i < kept_.size(); ++i) {
      if (!kept_[i].live) continue;
      kept_[i].day = days.Of(kept_[i].access_time);
      order.push_back({0, i});
    }
    {
      const std::vector<uint32_t> ranks =
          RankKeys(order.size(), [&](size_t n) { return KeyOf(kept_[order[n].index]); });
      for (size_t n = 0; n < order.size(); ++n) order[n].rank = ranks[n];
    }
    std::sort(order.begin(), order.end(), [this](const Place& a, const Place& b) {
      if (a.rank != b.rank) return a.rank < b.rank;
      const Kept& x = kept_[a.index];
      const Kept& y = kept_[b.index];
      return std::tie(x.day, x.access_time, a.index) < std::tie(y.day, y.access_time, b.index);
    });

    size_t next = 0;
    const History::VisitSource source = [&](History::tagHistoryEntity& visit) {
      if (next == order.size()) return false;
      const Kept& k = kept_[order[next++].index];
      visit.id = 0;
      visit.accday = k.day;
      visit.guid = History::NewGuidText();
      text::AssignFromUtf8(visit.url, UrlOf(k));
      text::AssignFromUtf8(visit.title, TitleOf(k));
      visit.domain.clear();
      visit.acctime = k.access_time;
      visit.hitcount = 1;
      return true;
    };
    const History::HistoryBatchResult written =
        History::WriteHistoryBatch(History::kBrowserModeNormal, user_id, run, kCreateTarget, source);
    counts_.skipped = counts_.read - static_cast<int64_t>(order.size()) + static_cast<int64_t>(written.refused);
    counts_.written = static_cast<int64_t>(written.added);
    counts_.failed = written.ok ? 0 : static_cast<int64_t>(order.size() - written.refused);
    if (!written.ok) {
      counts_.NothingWritten();
      driver::LogAs(driver::kLevelFailure, kLogTag,
                    u"history: writing the visits of user \"%s\" into %s failed; the store keeps what it held\r\n",
                    user, store_path);
      return 0;
    }
    driver::Log(u"history: %u visits of user \"%s\" added to %s%s\r\n", static_cast<unsigned>(written.added), user,
                store_path, written.reset ? u" (reset)" : u"");
    return 1;
  } catch (const std::exception&) {
    driver::LogAs(driver::kLevelFailure, kLogTag, u"history: the conversion of user \"%s\" failed\r\n", user);
    return 0;
  }
}
