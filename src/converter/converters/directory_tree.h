#pragma once

#include <string>

// Creates `folder` with every missing parent. 0 for an empty path, for a path
// that does not fit the platform's 260-character path limit, or when no
// creation could be attempted (no parent left to cut off); 1 once a creation
// was attempted, also when the folder existed already. Whether the folder
// exists afterwards is for the caller to find out (opening a file in it).
int CreateDirectoryTree(const std::u16string& folder);
