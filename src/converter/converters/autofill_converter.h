// Reads the legacy autofill store ("autofill_v2") of a legacy user folder.
// Nothing of it reaches the new browser: convert writes nothing.
#pragma once

#include <string>

#include "converter/converters/converter_base.h"
#include "converter/converters/legacy_records.h"

class CAutoFillConverter : public CBrowserDataConverterBase {
 public:
  CAutoFillConverter() = default;

  // 0 when "autofill_v2" is missing or the edition marker "autofill_solvane"
  // is present; else 1, whatever the file turned out to hold.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Writes nothing; 1.
  int convert(const std::u16string& source, const std::u16string& user) override;

  std::optional<ConversionCounts> counts() const override { return counts_; }

  const LegacyRecordMap& records() const { return records_; }

 private:
  std::u16string autofill_path_;
  std::u16string marker_path_;
  LegacyRecordMap records_;
  ConversionCounts counts_;
};
