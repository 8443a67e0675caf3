// The convertall action.
#pragma once

#include <string>
#include <vector>

namespace driver {

// Starts the profile copy and every machine-wide and per-user conversion;
// returns 1.
int ConvertAll();

// Appends one path per direct subfolder of `folder` (hidden ones count,
// system ones do not), in the order the file system gives them.
void EnumerateUserFolders(const std::u16string& folder, std::vector<std::u16string>& list);

}  // namespace driver
