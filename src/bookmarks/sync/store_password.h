// The password of every bookmark store: the user's own, its backup and any
// other user's store that is read.
#pragma once

#include <string>

namespace Sync {

// The value of the setting "bookmark.store_password" of the common default
// settings, or its default when the setting holds no text.
std::string BookmarkStorePassword();

}  // namespace Sync
