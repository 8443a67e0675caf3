// Shared helpers of the POSIX backend (not part of the platform interface).
#pragma once

#include <filesystem>
#include <string>

namespace platform::posix {

std::filesystem::path RootFolder();
// Maps a text path ("\\" or "/" separated) onto the file system, resolving
// existing components without regard to case.
std::filesystem::path Resolve(const std::u16string& path);
std::u16string FromNative(const std::filesystem::path& p);

}  // namespace platform::posix
