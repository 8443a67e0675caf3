// Reads the legacy browser-wide preference file ("browserpref_v2") into a
// PreferenceMap. It writes nothing: the login-info converter reads one
// preference from it, the user-preference converter reads it whole.
#pragma once

#include <string>

#include "converter/converters/converter_base.h"
#include "converter/converters/preference_file.h"

class CBrowserPreferenceConverter : public CBrowserDataConverterBase {
 public:
  static constexpr char16_t kFileName[] = u"browserpref_v2";

  // 0 when source + "\\browserpref_v2" is missing, unreadable or not XML.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Writes nothing; 1.
  int convert(const std::u16string& source, const std::u16string& user) override;

  const PreferenceMap& preferences() const { return preferences_; }

 private:
  std::u16string path_;
  PreferenceMap preferences_;
};
