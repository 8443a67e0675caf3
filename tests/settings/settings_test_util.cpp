/*
 * Prints setting values readably in failed checks, and packs and reads settings files for the
 * tests.
 */
#include "settings_test_util.h"

#include "base/md5.h"
#include "platform/text.h"

namespace settings {

// Lives in the namespace of SettingValue because GoogleTest finds it by argument-dependent lookup.
void PrintTo(const SettingValue& value, std::ostream* os) {
  *os << "type " << static_cast<int>(value.type()) << ": ";
  // As gives null for a type the value does not hold, so the lines for other types print nothing.
  if (const bool* b = value.As<bool>()) *os << (*b ? "true" : "false");
  if (const std::u16string* s = value.As<std::u16string>()) *os << '"' << text::ToUtf8(*s) << '"';
  if (const double* d = value.As<double>()) *os << *d;
  if (const int32_t* i = value.As<int32_t>()) *os << *i;
  if (const uint32_t* u = value.As<uint32_t>()) *os << *u;
  if (const int64_t* i = value.As<int64_t>()) *os << *i;
  if (const uint64_t* u = value.As<uint64_t>()) *os << *u;
}

}  // namespace settings

namespace settings_test {

// The order matters: the folder is made by env_, and path_ converts native_.
SettingsFolder::SettingsFolder() : native_(env_.MakeFolder("settings")), path_(text::FromUtf8(native_)) {}

std::string WithDigest(const std::string& payload) {
  const base::Md5::Digest digest = base::Md5::Of(payload);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size()) + payload;
}

settings::ValueMap ReadValues(const std::u16string& path) {
  settings::ValueMap values;
  // The result is dropped, so a missing file and an empty store look alike to the caller.
  settings::LoadStore(path, values);
  return values;
}

}  // namespace settings_test
