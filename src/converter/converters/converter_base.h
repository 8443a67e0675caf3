// The converter interface: one object per kind of legacy data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What one conversion did, for the run's summary: records found in the legacy
// data, rows or values that reached the target, records left out by the
// conversion's rules (outside a window, malformed, duplicate), and records
// that failed to be written.
struct ConversionCounts {
  int64_t read = 0;
  int64_t written = 0;
  int64_t skipped = 0;
  int64_t failed = 0;

  // Nothing reached the target (it was not writable, or the commit failed):
  // whatever rows went in before were rolled back, so all that was read
  // failed.
  void NothingWritten() {
    written = 0;
    skipped = 0;
    failed = read;
  }
};

class CBrowserDataConverterBase {
 public:
  virtual ~CBrowserDataConverterBase() = default;

  // Reads the legacy data found in the folder `source` for `user` into the
  // converter. Non-zero when there is data to convert.
  virtual int parse(const std::u16string& source, const std::u16string& user) = 0;
  // Writes what parse read into the new browser's storage for `user`.
  // Non-zero on success.
  virtual int convert(const std::u16string& source, const std::u16string& user) = 0;

  // The counts of the last parse and convert; empty for a converter that
  // does not count.
  virtual std::optional<ConversionCounts> counts() const { return std::nullopt; }

 protected:
  CBrowserDataConverterBase() = default;
  CBrowserDataConverterBase(const CBrowserDataConverterBase&) = delete;
  CBrowserDataConverterBase& operator=(const CBrowserDataConverterBase&) = delete;
};

// The converter for a type name (compared without regard to case); null for
// an unknown type or one whose converter this build does not have.
std::unique_ptr<CBrowserDataConverterBase> CreateConverter(const std::u16string& type);
