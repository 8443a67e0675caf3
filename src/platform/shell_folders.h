// The current user's special folders and account facts.
//
// POSIX backend: the folders live below one root folder that stands for the
// Windows user environment; it is $QV_ENV_ROOT, or ~/.local/share/qovaro-env
// when that is not set (see README, "The emulated Windows environment").
#pragma once

#include <string>

namespace platform {

enum class KnownFolder {
  kRoamingAppData,  // CSIDL_APPDATA
  kLocalAppData,    // CSIDL_LOCAL_APPDATA
  kTemp,            // GetTempPath
  kFavorites,       // CSIDL_FAVORITES
  kDownloads,       // FOLDERID_Downloads
  kDesktop,         // CSIDL_DESKTOPDIRECTORY
};

// Fills `out` with the folder's path (no trailing separator) and creates the
// folder when it is missing, except the user's Downloads and Desktop, which
// are only looked up (they may not exist). False when the folder cannot be
// determined.
// Thread-safe.
bool GetKnownFolder(KnownFolder folder, std::u16string& out);

// The Windows account name of the current user (GetUserNameW).
std::u16string GetCurrentUserName();

// Root of the emulated environment (POSIX only; empty on Windows).
std::u16string EnvironmentRoot();

}  // namespace platform
