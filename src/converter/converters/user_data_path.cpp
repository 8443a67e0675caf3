/*
 * Builds target paths below the roaming application-data folder and cuts file paths to their
 * folder.
 */
#include "converter/converters/user_data_path.h"

#include "base/format.h"
#include "platform/shell_folders.h"

std::u16string BuildUserDataPath(std::u16string_view path_template, const std::u16string& user) {
  std::u16string appdata;
  // Without this exit the path would begin with "\", at the current drive's root.
  if (!platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata) || appdata.empty()) return {};
  return appdata + u"\\" + text::Format(path_template, user);
}

std::u16string FolderOfPath(const std::u16string& path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}
