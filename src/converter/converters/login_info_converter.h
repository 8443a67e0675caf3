// Carries the account that signed in automatically in the legacy browser
// (the "LoginInfo" registry values, when the browser-wide preference
// "Pref_Auto_Login_User" names one) into the login.* settings of the common
// custom settings. The session cookie and the account are never logged.
#pragma once

#include <map>
#include <string>

#include "converter/converters/converter_base.h"

class CLoginInfoConverter : public CBrowserDataConverterBase {
 public:
  // 0 when source + "\\browserpref_v2" does not exist. Otherwise reads the
  // auto-login user and, when there is one, the registry values; 1.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Writes the account's settings; 1, or 0 without a settings object.
  // Without an auto-login user nothing is written.
  int convert(const std::u16string& source, const std::u16string& user) override;

  // "Pref_Auto_Login_User" of the legacy system folder's browser-wide file;
  // empty when the file or the preference is missing.
  std::u16string ReadAutoLoginUser() const;
  // Reads every value of the open key into the value map. 1.
  int ReadLoginInfoValues();

  bool no_auto_login() const { return no_auto_login_; }
  // Registry value name -> data as text.
  const std::map<std::u16string, std::u16string>& values() const { return values_; }
  // The text of the value named `name` without regard to case; empty when
  // there is none.
  std::u16string Value(std::u16string_view name) const;

 private:
  std::u16string browser_preference_path_;
  bool no_auto_login_ = false;
  std::map<std::u16string, std::u16string> values_;
};
