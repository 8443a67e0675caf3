// The user's special folders through the shell, and the account name.
#include "platform/win32/win32_util.h"

#include <shlobj.h>

#include <vector>

#include "platform/file_system.h"
#include "platform/shell_folders.h"

namespace platform {
namespace {

// FOLDERID_Downloads. SHGetKnownFolderPath exists from Windows Vista on and
// is looked up when needed, so the programs still start without it.
constexpr GUID kFolderIdDownloads = {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
constexpr DWORD kKnownFolderDontVerify = 0x00004000;  // KF_FLAG_DONT_VERIFY
using GetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);

bool CsidlFolder(int csidl, bool create, std::wstring& out) {
  wchar_t buf[MAX_PATH];
  if (FAILED(::SHGetFolderPathW(nullptr, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, buf))) {
    return false;
  }
  out = buf;
  return true;
}

bool DownloadsFolder(std::wstring& out) {
  const HMODULE shell32 = ::GetModuleHandleW(L"shell32.dll");
  if (!shell32) return false;
  // The function type is known from the documentation, not from the module.
  const auto get = reinterpret_cast<GetKnownFolderPathFn>(
      reinterpret_cast<void*>(::GetProcAddress(shell32, "SHGetKnownFolderPath")));
  if (!get) return false;
  PWSTR path = nullptr;
  // Looked up without KF_FLAG_CREATE: a lookup must not make the folder.
  const HRESULT hr = get(kFolderIdDownloads, kKnownFolderDontVerify, nullptr, &path);
  const bool ok = SUCCEEDED(hr) && path;
  if (ok) out = path;
  ::CoTaskMemFree(path);
  return ok;
}

bool TempFolder(std::wstring& out) {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return false;
  out.assign(buf, n);
  return true;
}

}  // namespace

bool GetKnownFolder(KnownFolder folder, std::u16string& out) {
  std::wstring path;
  bool ok = false;
  switch (folder) {
    case KnownFolder::kRoamingAppData: ok = CsidlFolder(CSIDL_APPDATA, true, path); break;
    case KnownFolder::kLocalAppData: ok = CsidlFolder(CSIDL_LOCAL_APPDATA, true, path); break;
    case KnownFolder::kFavorites: ok = CsidlFolder(CSIDL_FAVORITES, true, path); break;
    case KnownFolder::kDesktop: ok = CsidlFolder(CSIDL_DESKTOPDIRECTORY, false, path); break;
    case KnownFolder::kTemp: ok = TempFolder(path); break;
    case KnownFolder::kDownloads: ok = DownloadsFolder(path); break;
  }
  if (!ok || path.empty()) return false;
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  const std::u16string result = win32::FromWide(path);
  // The user's own folders are only looked up, never made.
  if (folder != KnownFolder::kDownloads && folder != KnownFolder::kDesktop && !CreateDirectories(result)) return false;
  out = result;
  return true;
}

std::u16string GetCurrentUserName() {
  // UNLEN (256) characters and the terminating zero.
  wchar_t buf[257];
  DWORD size = 257;
  if (!::GetUserNameW(buf, &size) || size == 0) return {};
  return win32::FromWide(std::wstring_view(buf, size - 1));
}

std::u16string EnvironmentRoot() { return {}; }

}  // namespace platform
