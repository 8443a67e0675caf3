/*
 * Lists the folder entries that match a wildcard pattern, and expands %NAME% references in text,
 * both through Win32 calls on wide strings. Neither reports an error: a failed search gives an
 * empty list, a failed expansion the text unchanged.
 */
#include "platform/win32/win32_util.h"

#include "platform/file_search.h"

namespace platform {

std::vector<FoundFile> FindFiles(const std::u16string& folder, const std::u16string& pattern) {
  std::vector<FoundFile> out;
  if (folder.empty()) return out;
  std::wstring query = win32::NativePath(folder);
  if (query.back() != L'\\') query += L'\\';
  query += win32::ToWide(pattern);
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW(query.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    FoundFile f;
    f.name = win32::FromWide(name);
    f.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    f.last_write_time = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                             data.ftLastWriteTime.dwLowDateTime);
    out.push_back(std::move(f));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return out;
}

std::u16string ExpandEnvironmentText(std::u16string_view text) {
  const std::wstring in = win32::ToWide(text);
  std::wstring out(in.size() + 256, L'\0');
  for (;;) {
    const DWORD n = ::ExpandEnvironmentStringsW(in.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return std::u16string(text);
    // A count above the buffer size is the size needed, terminator included; the loop asks again
    // because the variables may have changed meanwhile.
    if (n <= out.size()) {
      out.resize(n - 1);  // n counts the terminator
      return win32::FromWide(out);
    }
    out.resize(n);
  }
}

}  // namespace platform
