/*
 * Loads the preference file of a source folder into a map kept in memory; a failed read or a
 * failed document parse gives 0.
 */
#include "converter/converters/browser_preference_converter.h"

int CBrowserPreferenceConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  path_ = source + u"\\" + kFileName;
  const auto bytes = ReadPlainFile(path_);
  if (!bytes) return 0;
  return ParsePreferenceDocument(*bytes, preferences_) ? 1 : 0;
}

int CBrowserPreferenceConverter::convert(const std::u16string& /*source*/, const std::u16string& /*user*/) { return 1; }
