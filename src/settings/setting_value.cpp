/*
 * Defines equality of setting values, by which CSettingStore decides whether a Put changes
 * anything.
 */
#include "settings/setting_value.h"

#include <bit>

namespace settings {

bool operator==(const SettingValue& a, const SettingValue& b) {
  if (a.payload_.index() != b.payload_.index()) return false;
  const double* da = a.As<double>();
  const double* db = b.As<double>();
  // With plain ==, a stored NaN would count as changed at every Put.
  if (da && db) return std::bit_cast<uint64_t>(*da) == std::bit_cast<uint64_t>(*db);
  return a.payload_ == b.payload_;
}

}  // namespace settings
