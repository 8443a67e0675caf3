/*
 * Maps the Windows special folders to paths below one root folder and finds the current account's
 * name. The environment is read anew on each lookup, so a changed variable takes effect at the
 * next call. GetKnownFolder builds a native path, creates it where that is allowed, and converts
 * it to UTF-16 last.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/posix/environment_posix.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace platform {
namespace posix {

namespace {

fs::path HomeFolder() {
  // A variable that is set but empty counts as unset, here and in the other lookups below.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path();
}

// XDG_DOWNLOAD_DIR from the desktop's user-dirs settings, when it names one.
fs::path UserDirsDownloads() {
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config = xdg;
  else config = HomeFolder() / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // Runs after the quotes are gone, since a leading quote would hide the prefix. "$HOME" is five
    // characters, so with a home of /home/u the value "$HOME/Downloads" becomes
    // "/home/u/Downloads".
    if (value.rfind("$HOME", 0) == 0) value = HomeFolder().string() + value.substr(5);
    // A relative or empty value is passed over and reading goes on; the first absolute one wins.
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

}  // namespace

fs::path RootFolder() {
  if (const char* root = std::getenv("QV_ENV_ROOT"); root && *root) return root;
  return HomeFolder() / ".local" / "share" / "qovaro-env";
}

}  // namespace posix

bool GetKnownFolder(KnownFolder folder, std::u16string& out) {
  const fs::path root = posix::RootFolder();
  fs::path p;
  switch (folder) {
    case KnownFolder::kRoamingAppData: p = root / "AppData" / "Roaming"; break;
    case KnownFolder::kLocalAppData: p = root / "AppData" / "Local"; break;
    case KnownFolder::kTemp: p = root / "AppData" / "Local" / "Temp"; break;
    case KnownFolder::kFavorites: p = root / "Favorites"; break;
    case KnownFolder::kDesktop: p = root / "Desktop"; break;
    case KnownFolder::kDownloads:
      p = posix::UserDirsDownloads();
      if (p.empty()) p = root / "Downloads";
      break;
  }
  // The user's own folders are only looked up: a lookup must not make a
  // Downloads or Desktop folder the user never had.
  if (folder != KnownFolder::kDownloads && folder != KnownFolder::kDesktop) {
    // Returns before `out` is assigned, so a failed call leaves the caller's string as it was.
    if (!posix::CreateOwnerOnlyFolders(p)) return false;
  }
  out = posix::FromNative(p);
  return true;
}

std::u16string GetCurrentUserName() {
  if (const char* user = std::getenv("QV_USER_NAME"); user && *user) return text::FromUtf8(user);
  // The override comes first, then the account database; USER serves only when the database gives
  // no name.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return text::FromUtf8(pw->pw_name);
  if (const char* user = std::getenv("USER"); user && *user) return text::FromUtf8(user);
  return u"user";
}

std::u16string EnvironmentRoot() { return posix::FromNative(posix::RootFolder()); }

}  // namespace platform
