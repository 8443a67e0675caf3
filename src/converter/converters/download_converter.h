// Carries the legacy download list into the new browser's download
// database: the enciphered "Download_v2" (one JSON record per download) is
// joined by identifier with the Windows account's XML file (the server-side
// details) into "downloadhistory" rows. Rows are only added: a download
// already present (same createtime) stays as it is.
#pragma once

#include <string>

#include "converter/converters/converter_base.h"
#include "converter/converters/legacy_records.h"

class CDownloadConverter : public CBrowserDataConverterBase {
 public:
  CDownloadConverter() = default;

  // 0 when "Download_v2" or the account's XML file is missing; else 1,
  // whatever their content turns out to be.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Ensures the three tables and adds the joined rows, all in one
  // transaction. 0 when the target folder cannot be created or the database
  // cannot be opened or written.
  int convert(const std::u16string& source, const std::u16string& user) override;

  // read: downloads in the list; written: rows added; skipped: downloads the
  // account file does not name, or present already.
  std::optional<ConversionCounts> counts() const override { return counts_; }

 private:
  std::u16string legacy_path_;
  std::u16string account_path_;
  std::u16string target_path_;
  LegacyRecordMap downloads_;  // by download identifier, from "Download_v2"
  LegacyRecordMap accounts_;   // by "guid", from the account's XML file
  ConversionCounts counts_;
};
