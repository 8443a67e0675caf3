/*
 * Builds the folder paths of the settings files below the user store path. When that path cannot
 * be found the root is empty, and the results begin with a backslash.
 */
#include "settings/setting_folders.h"

#include "base/data_manager.h"
#include "base/format.h"

namespace settings {
namespace {

std::u16string StoreRoot() {
  std::u16string root;
  if (!base::GetUserStorePath(root)) return {};
  return root;
}

}  // namespace

std::u16string CommonSettingsFolder() { return StoreRoot() + u"\\common\\settings"; }

std::u16string UserSettingsFolder(int64_t account_id) {
  const std::u16string account = account_id == 0 ? u"default" : text::Format(u"%I64d", account_id);
  return StoreRoot() + u"\\user_data\\" + account + u"\\settings";
}

}  // namespace settings
