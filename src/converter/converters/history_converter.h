// Carries a legacy user's browsing history ("history.db") into the history
// store of the user's id: the visits of the last 20 days, written by the
// history store itself, in one unit with the reset of the store's table.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/converters/converter_base.h"
#include "dbaccess/db_sync_operator.h"

class CHistoryConverter : public CBrowserDataConverterBase {
 public:
  // Visits older than this many whole days are left behind.
  static constexpr int64_t kKeptDays = 20;
  // Visits dated further ahead of the clock than this are left behind: a
  // clock set a little wrong is forgiven, a time in milliseconds or a
  // damaged value is not.
  static constexpr int64_t kFutureToleranceSeconds = 86400;

  CHistoryConverter();
  ~CHistoryConverter() override;

  // Reads the legacy "history.db" (both its tables "history" and
  // "inputhistory" must exist), keeping only the visits the conversion
  // takes over. 1 when the whole table could be read, also when it holds no
  // visit; 0 (the target stays untouched) when it cannot be opened or read.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Writes the kept visits into the store of the user's id, after resetting
  // its table once in this run, all in one unit. 1 when the unit committed;
  // 0 (logged) when the target could not be prepared or the write failed.
  int convert(const std::u16string& source, const std::u16string& user) override;

  std::optional<ConversionCounts> counts() const override { return counts_; }

  // What the last parse kept for the conversion: visits inside the window
  // (each id's last row), visits inside the window that a later row of the
  // same id replaced, and visits dated too far ahead. Read-only.
  int64_t kept_visit_count() const;
  int64_t replaced_visit_count() const { return static_cast<int64_t>(kept_.size()) - kept_visit_count(); }
  int64_t future_visit_count() const { return static_cast<int64_t>(future_visits_); }
  // The time the last parse measured the window from.
  int64_t window_now() const { return now_; }

  // The history store's user id for a converter user text: its decimal
  // value when the text is all digits (and fits), else 0 (the default user).
  static uint64_t UserIdOf(const std::u16string& user);

 private:
  // One kept legacy row. Its texts lie back to back in one block of blocks_
  // (UTF-8): the id, then the address, then the title.
  struct Kept {
    const char* text = nullptr;
    uint32_t id_len = 0, url_len = 0, title_len = 0;
    uint32_t key_begin = 0, key_len = 0;  // the address without leading and trailing " /"
    int64_t access_time = 0;              // seconds since 1970
    int64_t day = 0;                      // start of the visit's local day
    bool live = true;                     // false once a later row with its id replaced it
  };

  std::string_view IdOf(const Kept& k) const { return std::string_view(k.text, k.id_len); }
  std::string_view UrlOf(const Kept& k) const { return std::string_view(k.text + k.id_len, k.url_len); }
  std::string_view TitleOf(const Kept& k) const {
    return std::string_view(k.text + k.id_len + k.url_len, k.title_len);
  }
  std::string_view KeyOf(const Kept& k) const { return UrlOf(k).substr(k.key_begin, k.key_len); }
  // Room for `size` bytes that stays where it is.
  char* Allocate(size_t size);

  // The slot of `id` in ids_: the one holding it, or the empty one where it
  // would go.
  size_t FindSlot(std::string_view id, size_t hash) const;
  void GrowIds();
  // Takes one legacy row: `keep` says whether it falls in the window. A row
  // replaces the earlier row of its id, whether it is kept or not.
  void Take(std::string_view id, std::string_view url, std::string_view title, int64_t access_time, bool keep);
  void Clear();

  ConversionCounts counts_;
  std::u16string legacy_path_;
  vuzurur::DBSyncOperatorPtr legacy_db_;
  int64_t now_ = 0;  // the time the window was measured from
  size_t future_visits_ = 0;
  // The kept rows' texts, in blocks that never move or grow, so that memory
  // rises with the rows kept and is never held twice while it grows.
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_left_ = 0;
  char* block_next_ = nullptr;
  std::deque<Kept> kept_;
  // Open addressing over kept_ by id: 0 is empty, i + 1 the row kept_[i]
  // (live or not: a replaced row still holds its id's place).
  std::vector<uint32_t> ids_;
  size_t id_count_ = 0;
};
