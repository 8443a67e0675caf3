// Carries the order of the legacy plug-in bar's extension buttons
// ("pluginbarseq.json") into the default user's "extension.db". Buttons built
// into the legacy browser are left out.
#pragma once

#include <string>
#include <vector>

#include "converter/converters/converter_base.h"
#include "dbaccess/db_sync_operator.h"

class CExtensionSequenceConverter : public CBrowserDataConverterBase {
 public:
  CExtensionSequenceConverter();
  ~CExtensionSequenceConverter() override;

  // 0 when "pluginbarseq.json" is missing or unreadable, and when it holds
  // text but no array of identifiers; else 1, also when it is empty or its
  // arrays yield no identifier.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Replaces the extension order with the identifiers read; 0 only when the
  // target folder cannot be created. A repeated identifier gives no row but
  // still takes its position.
  int convert(const std::u16string& source, const std::u16string& user) override;
  std::optional<ConversionCounts> counts() const override { return counts_; }

  // Reads, and changes nothing: the identifiers parse takes from the legacy
  // order in `source` (`kept`, built-in buttons left out) and how many of
  // the order's identifiers were built-in buttons. False when parse finds no
  // order to convert.
  static bool ReadLegacyButtons(const std::u16string& source, std::vector<std::u16string>& kept,
                                int64_t& built_in);

 private:
  ConversionCounts counts_;
  std::vector<std::u16string> ids_;
  vuzurur::DBSyncOperatorPtr db_;
  std::u16string legacy_path_;
  std::u16string target_path_;
};
