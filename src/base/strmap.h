// The string-map object ("IQVStrMap_CQVStrMap"): one record's values by key,
// each a text or a number.
#pragma once

#include <cstdint>
#include <string>

#include "base/com_object.h"

namespace base {

// Identifiers under which the migration tool registers and creates it.
inline constexpr char16_t kStrMapFirstId[] = u"{44014358-3A9A-4FB2-92C6-B2A4AA26721E}";
inline constexpr char16_t kStrMapSecondId[] = u"{E4689A82-711E-4DF7-8B16-39F0B94B4A77}";

class IQVStrMap : public IUnknownObject {
 public:
  // Fills the map from the text of one JSON object: strings as texts,
  // integers as 64-bit numbers, true/false as 1/0, other values (null,
  // fractions, arrays, objects) as their JSON text. 0 on success, negative on
  // failure (the map is then unchanged): not one JSON object, or nested
  // deeper than kMaxJsonDepth.
  virtual int LoadFromText(std::u16string_view json) = 0;
  // The same from UTF-8 text, without a UTF-16 copy of it.
  virtual int LoadFromUtf8(std::string_view json) = 0;
  // The text of a key; a number is given as its decimal text; empty when absent.
  virtual std::u16string GetString(std::u16string_view key) const = 0;
  // The number of a key; a text is read as a decimal number; 0 when absent.
  virtual int64_t GetInt64(std::u16string_view key) const = 0;
  virtual bool HasKey(std::u16string_view key) const = 0;
  // True when the key holds a text: a JSON string, or a value put as a text.
  virtual bool HoldsText(std::u16string_view key) const = 0;
  virtual void PutString(std::u16string_view key, std::u16string_view value) = 0;
  virtual void PutInt(std::u16string_view key, int32_t value) = 0;
  virtual void PutInt64(std::u16string_view key, int64_t value) = 0;
};

// A fresh string map through the component registry (null when the
// registration is missing). The registry (component.cpp) implements it.
ComPtr<IQVStrMap> CreateStrMap();

}  // namespace base
