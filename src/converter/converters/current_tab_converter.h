// Carries the tabs that were open in the legacy browser (one registry value
// per tab, each a JSON object) into the new browser's list of recently open
// tabs ("last_tabs.db") and its crash-recovery record of one window with
// those tabs ("abnormal_tab.db").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "converter/converters/converter_base.h"
#include "converter/converters/legacy_records.h"
#include "dbaccess/db_sync_operator.h"

class CCurrentTabConverter : public CBrowserDataConverterBase {
 public:
  // The one window all migrated tabs belong to.
  static constexpr int64_t kFrameId = 12344321;

  CCurrentTabConverter();
  ~CCurrentTabConverter() override;

  // Reads the tab values (both arguments unused). 0 when the key has no
  // values; a missing key is created empty. Values with an empty name or
  // data, a name whose second-to-last character is a digit 1-9, or data that
  // is no JSON object are left out.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Replaces the content of the three tab tables of the two target files
  // with the window row and the tabs in ascending tab index. The new content
  // is written into copies of both files, which replace them only when both
  // committed: both files keep their old content or both take the new. 0 when
  // a folder or a table cannot be prepared or the new content cannot be
  // committed or put in place.
  int convert(const std::u16string& source, const std::u16string& user) override;
  // read: tab values; skipped: values that name no tab, duplicate tab
  // indexes and internal pages without a counterpart; written: tabs in both
  // tables; failed: tabs an insert refused. When nothing reached the files:
  // written and skipped 0, failed all that was read.
  std::optional<ConversionCounts> counts() const override { return counts_; }

 private:
  // Writes the tabs into the staging copies and commits both; false when
  // either was not committed. Counts the tabs written into `written`.
  bool WriteStaged(int64_t& written);

  std::u16string last_tabs_path_;
  std::u16string abnormal_tab_path_;
  vuzurur::DBSyncOperatorPtr last_tabs_db_;
  vuzurur::DBSyncOperatorPtr abnormal_tab_db_;
  LegacyRecordMap records_;                      // by registry value name
  std::map<int64_t, std::u16string> tab_order_;  // tab index -> value name
  ConversionCounts counts_;
};
