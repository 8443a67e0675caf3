// Carries a legacy user's own ad-block entries ("adblock.json") into the
// user's "ad_block.db": one SpecialItem row per entry; the filter rules are
// reset to none.
#pragma once

#include <string>

#include "converter/converters/converter_base.h"
#include "converter/converters/legacy_records.h"
#include "dbaccess/db_sync_operator.h"

class CAdBlockConverter : public CBrowserDataConverterBase {
 public:
  CAdBlockConverter();
  ~CAdBlockConverter() override;

  // 0 when "adblock.json" is missing or unreadable, and when it holds text
  // but not one entry (a damaged or foreign file must not empty a good
  // table); else 1, also for an empty file. Pieces that are not JSON
  // objects, and entries whose pattern is not a text, are left out.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Replaces both tables' content with the entries; 0 only when the target
  // folder cannot be created. An entry without a pattern, or repeating an
  // earlier pattern, gives no row. The file is read again, a part at a time,
  // and its entries go in as they are read, all in one transaction: memory
  // stays bounded whatever the number of entries (legacy files of millions).
  int convert(const std::u16string& source, const std::u16string& user) override;
  std::optional<ConversionCounts> counts() const override { return counts_; }

  // Reads, and changes nothing: the entries of "adblock.json" in `source` and
  // how many distinct patterns they hold (the rows convert writes). False
  // when the file is missing or cannot be read to its end.
  static bool CountLegacyEntries(const std::u16string& source, int64_t& entries, int64_t& distinct);

 private:
  ConversionCounts counts_;
  std::u16string target_path_;
  std::u16string legacy_path_;
  vuzurur::DBSyncOperatorPtr db_;
};
