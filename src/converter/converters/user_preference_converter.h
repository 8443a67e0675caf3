// Carries the legacy preferences of the account's user (its "userpref_v2",
// with the browser-wide "browserpref_v2" beneath it) into pd.* settings of the
// user settings and the download folder history of the common custom
// settings.
//
// Search engines, by the legacy "defaultSearchEngine" host (without regard to
// case), become the new browser's engine index:
//   0 search.qovaro.com   our own search site
//   1 www.baidu.com
//   2 www.bing.com
//   3 www.google.com
// Any other host leaves "pd.search_engine" as it is.
#pragma once

#include <string>
#include <vector>

#include "converter/converters/converter_base.h"
#include "converter/converters/preference_file.h"

class CUserPreferenceConverter : public CBrowserDataConverterBase {
 public:
  // Both arguments are unused: the files are found from the login
  // information. 0 when either file is missing or not XML.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Writes the recognised preferences; 0 without a user settings object.
  int convert(const std::u16string& source, const std::u16string& user) override;

  // The legacy folder of the account's user below "UserData": the lower-case
  // hexadecimal UTF-16LE form of the account's "UserID", or, when the legacy
  // browser had no auto-login user, the default user's prefix followed by
  // that form of the Windows account name. Empty when the legacy system folder
  // has no "browserpref_v2".
  static std::u16string LegacyUserFolderName();

  // A stored folder list: ["C:\\a","D:\\b"] with doubled backslashes. At
  // most `max_names` names are taken; the scan ends there.
  static std::vector<std::u16string> ParseDirectoryList(const std::u16string& list,
                                                        size_t max_names = static_cast<size_t>(-1));

 private:
  std::u16string user_file_;
  std::u16string browser_file_;
  PreferenceMap preferences_;  // the user file's records first: they win
};
