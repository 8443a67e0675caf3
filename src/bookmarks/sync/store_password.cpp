/*
 * Looks the password up in the default settings on each call, keeping no copy, and converts it to
 * UTF-8.
 */
#include "bookmarks/sync/store_password.h"

#include "platform/text.h"
#include "settings/default_settings.h"
#include "settings/setting_manager.h"

namespace Sync {

std::string BookmarkStorePassword() {
  std::u16string value;
  if (settings::ISettingManager* manager = settings::GetSettingManager()) {
    if (settings::ISetting* common = manager->GetDefaultSetting()) {
      if (settings::ReadString(*common, settings::kBookmarkStorePasswordKey, value) && !value.empty()) {
        return text::ToUtf8(value);
      }
    }
  }
  // Also reached when the manager or the common setting is null, so callers see no failure.
  return text::ToUtf8(settings::kBookmarkStorePasswordDefault);
}

}  // namespace Sync
