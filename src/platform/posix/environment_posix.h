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

// The environment is its user's alone, as a Windows profile is: folders are
// made readable by the owner only (0700), files likewise (0600).
inline constexpr unsigned kOwnerOnlyFolderMode = 0700;
inline constexpr unsigned kOwnerOnlyFileMode = 0600;

// Creates every missing folder of `path` owner-only (existing ones keep
// their mode); true when it is a folder afterwards.
bool CreateOwnerOnlyFolders(const std::filesystem::path& path);

}  // namespace platform::posix
