// Where the settings files lie, below the browser's user store path.
#pragma once

#include <cstdint>
#include <string>

namespace settings {

// root + "\\common\\settings". The root is empty when the user store path
// cannot be found.
std::u16string CommonSettingsFolder();

// root + "\\user_data\\" + account + "\\settings", where the account part is
// "default" for id 0, else the id's signed decimal text.
std::u16string UserSettingsFolder(int64_t account_id);

}  // namespace settings
