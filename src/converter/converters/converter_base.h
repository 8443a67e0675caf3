// The converter interface: one object per kind of legacy data.
#pragma once

#include <memory>
#include <string>

class CBrowserDataConverterBase {
 public:
  virtual ~CBrowserDataConverterBase() = default;

  // Reads the legacy data found in the folder `source` for `user` into the
  // converter. Non-zero when there is data to convert.
  virtual int parse(const std::u16string& source, const std::u16string& user) = 0;
  // Writes what parse read into the new browser's storage for `user`.
  // Non-zero on success.
  virtual int convert(const std::u16string& source, const std::u16string& user) = 0;

 protected:
  CBrowserDataConverterBase() = default;
  CBrowserDataConverterBase(const CBrowserDataConverterBase&) = delete;
  CBrowserDataConverterBase& operator=(const CBrowserDataConverterBase&) = delete;
};

// The converter for a type name (compared without regard to case); null for
// an unknown type or one whose converter this build does not have.
std::unique_ptr<CBrowserDataConverterBase> CreateConverter(const std::u16string& type);
