/*
 * Loads the legacy autofill records into memory and reports them all as skipped, so a run can show
 * how many were found although none is carried over. parse does the work and must come first;
 * convert has nothing left to do and only answers success.
 */
#include "converter/converters/autofill_converter.h"

#include "converter/driver/debug_switch.h"
#include "converter/records/record_file.h"
#include "platform/file_system.h"

namespace {

constexpr char16_t kAutoFillFile[] = u"autofill_v2";
constexpr char16_t kEditionMarker[] = u"autofill_solvane";

}  // namespace

int CAutoFillConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  autofill_path_ = source + u"\\" + kAutoFillFile;
  marker_path_ = source + u"\\" + kEditionMarker;
  if (!platform::FileExists(autofill_path_) || platform::PathExists(marker_path_)) return 0;

  std::string document;
  if (ReadEncryptedRecordFileUtf8(autofill_path_, document)) {
    // The result is ignored on purpose of the return value: a document that does not parse still
    // ends in 1, and both counts below follow whatever size records_ has.
    ParseRecordDocumentUtf8(document, records_, RecordChecks::kNone);
  } else {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAutoFillConverter: the store could not be read\r\n");
  }
  counts_.read = static_cast<int64_t>(records_.size());
  counts_.skipped = counts_.read;  // nothing of it is carried over
  // Only the number: the records hold what the user typed into forms.
  driver::Log(u"CAutoFillConverter: %d records read\r\n", static_cast<int>(records_.size()));
  return 1;
}

int CAutoFillConverter::convert(const std::u16string& /*source*/, const std::u16string& /*user*/) { return 1; }
