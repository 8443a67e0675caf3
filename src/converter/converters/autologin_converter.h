// Carries a legacy user's saved logins ("AutoLogin_v2") into the user's
// "form.db": each saved login becomes a form with a user-name and a password
// control, each site the user refused becomes a never-save site.
#pragma once

#include <string>

#include "converter/converters/converter_base.h"
#include "converter/converters/legacy_records.h"
#include "dbaccess/db_sync_operator.h"

class CAutoLoginConverter : public CBrowserDataConverterBase {
 public:
  CAutoLoginConverter();
  ~CAutoLoginConverter() override;

  // 0 when "AutoLogin_v2" is missing, cannot be read, is empty or does not
  // parse; then no target is touched. Else 1.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Replaces the user's form tables with the records. 0 when the target
  // folder cannot be created or the database cannot be prepared or committed.
  int convert(const std::u16string& source, const std::u16string& user) override;

  std::optional<ConversionCounts> counts() const override { return counts_; }

  // Writes the records, oldest CreateTime first, through the open operator
  // (within the transaction of PrepareFormTables). The number of saved
  // logins and never-save sites written.
  int WriteLoginRecords();

 private:
  std::u16string legacy_path_;
  std::u16string target_path_;
  vuzurur::DBSyncOperatorPtr db_;
  LegacyRecordMap records_;
  ConversionCounts counts_;
};
