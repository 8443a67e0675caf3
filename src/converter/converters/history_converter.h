// Carries a legacy user's browsing history ("history.db") into the user's
// history database: the visits of the last 20 days, written by the history
// store itself, after the target's history table was reset.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "converter/converters/converter_base.h"
#include "dbaccess/db_sync_operator.h"

class CHistoryConverter : public CBrowserDataConverterBase {
 public:
  // Visits older than this many whole days are left behind.
  static constexpr int64_t kKeptDays = 20;

  CHistoryConverter();
  ~CHistoryConverter() override;

  // Reads every visit of the legacy "history.db" (both its tables "history"
  // and "inputhistory" must exist). 1 when it could be read, also when it
  // holds no visit; else 0.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Resets the target's history table and hands the kept visits to the
  // history store. 0 when the target could not be prepared.
  int convert(const std::u16string& source, const std::u16string& user) override;

  // The history store's user id for a converter user text: its decimal
  // value when the text is all digits (and fits), else 0 (the default user).
  static uint64_t UserIdOf(const std::u16string& user);

 private:
  // What the conversion carries of one legacy row. The legacy table's other
  // columns (domain, favicon, flags) have no place in the target.
  struct LegacyVisit {
    std::u16string url;
    std::u16string title;
    int64_t access_time = 0;  // seconds since 1970
  };

  std::u16string legacy_path_;
  std::u16string target_path_;
  vuzurur::DBSyncOperatorPtr legacy_db_;
  vuzurur::DBSyncOperatorPtr target_db_;
  // By legacy id; a later row with an equal id replaces the earlier. The
  // visits are handed over in the user's locale order of their ids (as all
  // converters order keyed records); only the kept ones are sorted.
  std::unordered_map<std::u16string, LegacyVisit> records_;
};
