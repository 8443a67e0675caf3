#include "settings/setting_folders.h"

#include "platform/data_manager.h"
#include "platform/format.h"

namespace settings {
namespace {

std::u16string StoreRoot() {
  std::u16string root;
  if (!platform::GetUserStorePath(root)) return {};
  return root;
}

}  // namespace

std::u16string CommonSettingsFolder() { return StoreRoot() + u"\\common\\settings"; }

std::u16string UserSettingsFolder(int64_t account_id) {
  const std::u16string account = account_id == 0 ? u"default" : text::Format(u"%I64d", account_id);
  return StoreRoot() + u"\\user_data\\" + account + u"\\settings";
}

}  // namespace settings
