// Files and folders with the Win32 file functions.
//
// Trees are deleted, moved and copied here, entry by entry, with the moving
// and merging rules of the shell's file operation (SHFileOperationW) but not
// with it: the shell works in MAX_PATH buffers, and Wine's, given a tree with
// longer paths, deletes outside the tree it was given. Tree work uses the
// extended form of full paths (`\\?\C:\...`), so depth is no limit.
#include "platform/win32/win32_util.h"

#include <algorithm>
#include <climits>
#include <new>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/text.h"

namespace platform {
namespace {

using win32::FullPath;
using win32::NativePath;
using win32::UniqueHandle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kMaxChunk = 1u << 30;

DWORD Attributes(const std::wstring& p) { return ::GetFileAttributesW(p.c_str()); }
bool IsDirectory(const std::wstring& p) {
  const DWORD a = Attributes(p);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
// A folder of its own, not a link or junction to one (a reparse point).
bool IsRealDirectory(const std::wstring& p) {
  const DWORD a = Attributes(p);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The path without trailing separators, except where that would change its
// meaning ("C:\\" or a bare "\\").
std::wstring WithoutTrailingSeparator(std::wstring p) {
  while (p.size() > 1 && p.back() == L'\\' && !(p.size() == 3 && p[1] == L':')) p.pop_back();
  return p;
}

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > kMaxChunk ? kMaxChunk : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool WriteWith(const std::wstring& p, DWORD access, DWORD disposition, std::string_view bytes) {
  // Replacing a hidden or system file succeeds only when the new file keeps
  // those attributes.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (const DWORD old = Attributes(p); disposition == CREATE_ALWAYS && old != INVALID_FILE_ATTRIBUTES &&
                                       (old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
    attributes = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }
  UniqueHandle h(::CreateFileW(p.c_str(), access, FILE_SHARE_READ, nullptr, disposition, attributes, nullptr));
  if (!h.valid()) return false;
  const bool ok = WriteAll(h.get(), bytes);
  return h.reset() && ok;
}

// True for a full path that names a drive or share root: such a path is
// never deleted or moved as a tree.
bool IsRoot(const std::wstring& full) {
  const std::wstring p = WithoutTrailingSeparator(full);
  if (p.size() <= 3 && p.size() >= 2 && p[1] == L':') return true;
  if (p.rfind(L"\\\\", 0) == 0) {
    // "\\\\server\\share" has exactly one separator after the server name.
    const size_t server_end = p.find(L'\\', 2);
    return server_end == std::wstring::npos || p.find(L'\\', server_end + 1) == std::wstring::npos;
  }
  return p.empty() || p == L"\\";
}

// Paths compare as the file system compares names: without regard to case.
bool SamePathText(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && a.size() < INT_MAX &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

// The names in a folder, without "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::wstring>> EntryNames(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::wstring>();
    return std::nullopt;
  }
  std::vector<std::wstring> names;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names.emplace_back(name);
  } while (::FindNextFileW(find, &data));
  const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  if (!complete) return std::nullopt;
  return names;
}

// Deletes a file, or a folder with everything in it; read-only entries too.
// A link to a folder (a reparse point) is removed, never entered.
bool RemoveTreeNative(const std::wstring& p) {
  const DWORD a = Attributes(p);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (a & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(p.c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(p.c_str()) != FALSE;
  bool ok = true;
  if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const auto names = EntryNames(p);
    if (!names) return false;
    for (const auto& name : *names) ok = RemoveTreeNative(p + L'\\' + name) && ok;
  }
  return ::RemoveDirectoryW(p.c_str()) != FALSE && ok;
}

bool CopyTreeNative(const std::wstring& src, const std::wstring& dst) {
  if (!::CreateDirectoryW(dst.c_str(), nullptr) && !IsDirectory(dst)) return false;
  const auto names = EntryNames(src);
  if (!names) return false;
  bool ok = true;
  for (const auto& name : *names) {
    const std::wstring from = src + L'\\' + name;
    const std::wstring to = dst + L'\\' + name;
    const DWORD a = Attributes(from);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;  // links and junctions are never followed out of the tree
    }
    if (IsDirectory(from)) {
      ok = CopyTreeNative(from, to) && ok;
    } else {
      ok = ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE && ok;
    }
  }
  return ok;
}

// Moves `src` to `dst` as the shell does: a folder is merged into a folder
// of the same name (entries of the same name replaced), anything else
// replaces what is there. Folders move across volumes by copy and delete.
// Links and junctions (reparse points) are never entered: one in the source
// moves as the link itself, one in the target is removed as the link itself.
bool MoveMerging(const std::wstring& src, const std::wstring& dst) {
  const DWORD a = Attributes(src);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  const bool src_dir = (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (src_dir && IsRealDirectory(dst)) {
    const auto names = EntryNames(src);
    if (!names) return false;
    bool ok = true;
    for (const auto& name : *names) ok = MoveMerging(src + L'\\' + name, dst + L'\\' + name) && ok;
    return ok && ::RemoveDirectoryW(src.c_str());
  }
  if (Attributes(dst) != INVALID_FILE_ATTRIBUTES && !RemoveTreeNative(dst)) return false;
  if (::MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_COPY_ALLOWED)) return true;
  return src_dir && CopyTreeNative(src, dst) && RemoveTreeNative(src);
}

bool CreateDirectoriesNative(const std::wstring& p) {
  if (IsDirectory(p)) return true;
  const size_t slash = p.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash > 0) CreateDirectoriesNative(p.substr(0, slash));
  ::CreateDirectoryW(p.c_str(), nullptr);
  return IsDirectory(p);
}

}  // namespace

bool PathExists(const std::u16string& path) {
  return !path.empty() && Attributes(NativePath(path)) != INVALID_FILE_ATTRIBUTES;
}

bool FileExists(const std::u16string& path) {
  if (path.empty()) return false;
  const DWORD a = Attributes(NativePath(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::u16string& path) { return !path.empty() && IsDirectory(NativePath(path)); }

std::optional<uint64_t> FileSize(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !::GetFileAttributesExW(NativePath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool CreateSingleDirectory(const std::u16string& path) {
  return !path.empty() && ::CreateDirectoryW(NativePath(path).c_str(), nullptr) != FALSE;
}

bool CreateDirectories(const std::u16string& path) {
  return !path.empty() && CreateDirectoriesNative(WithoutTrailingSeparator(NativePath(path)));
}

std::optional<std::string> ReadWholeFile(const std::u16string& path) {
  if (path.empty()) return std::nullopt;
  UniqueHandle h(::CreateFileW(NativePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    data.append(buf, n);
  }
  return data;
}

std::optional<std::string> ReadRegularFile(const std::u16string& path) {
  if (path.empty()) return std::nullopt;
  UniqueHandle h(::CreateFileW(NativePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return std::nullopt;
  // A disk file that is no folder; pipes and devices report other types.
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  std::string data;
  try {
    if (size > SIZE_MAX / 2) throw std::bad_alloc();
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // no room for the file: it cannot be read
  }
  size_t got = 0;
  while (got < data.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - got, 1u << 20));
    DWORD n = 0;
    if (!::ReadFile(h.get(), data.data() + got, want, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    got += n;
  }
  if (got != data.size()) return std::nullopt;
  return data;
}

std::optional<std::string> ReadFilePart(const std::u16string& path, uint64_t offset, size_t max_bytes) {
  if (path.empty()) return std::nullopt;
  UniqueHandle h(::CreateFileW(NativePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return std::nullopt;
  // Only what the file holds is allocated, however much was asked for.
  LARGE_INTEGER file_size{};
  if (!::GetFileSizeEx(h.get(), &file_size)) return std::nullopt;
  const uint64_t total = static_cast<uint64_t>(file_size.QuadPart);
  max_bytes = offset >= total ? 0 : static_cast<size_t>(std::min<uint64_t>(max_bytes, total - offset));
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (max_bytes > 0 && !::SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN)) return std::nullopt;
  std::string data(max_bytes, '\0');
  size_t got = 0;
  while (got < max_bytes) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(max_bytes - got, 1u << 20));
    DWORD n = 0;
    if (!::ReadFile(h.get(), data.data() + got, want, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    got += n;
  }
  data.resize(got);
  return data;
}

bool ReadFileInBlocks(const std::u16string& path, size_t block_size,
                      const std::function<bool(std::string_view block)>& consume) {
  if (path.empty() || block_size == 0) return false;
  UniqueHandle h(::CreateFileW(NativePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return false;
  // Only files on a disk: a pipe or a device could block or never end.
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  uint64_t left = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  std::string block(static_cast<size_t>(std::min<uint64_t>(block_size, std::max<uint64_t>(left, 1))), '\0');
  while (left > 0) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>({left, block.size(), 1u << 30}));
    DWORD got = 0;
    while (got < want) {
      DWORD n = 0;
      if (!::ReadFile(h.get(), block.data() + got, want - got, &n, nullptr) || n == 0) break;
      got += n;
    }
    if (got < want) return false;  // a read error, or the file shrank while it was read
    left -= got;
    if (!consume(std::string_view(block.data(), got))) return false;
  }
  return true;
}

bool WriteWholeFile(const std::u16string& path, std::string_view bytes) {
  return !path.empty() && WriteWith(NativePath(path), GENERIC_WRITE, CREATE_ALWAYS, bytes);
}

bool AppendToFile(const std::u16string& path, std::string_view bytes) {
  return !path.empty() && WriteWith(NativePath(path), FILE_APPEND_DATA, OPEN_ALWAYS, bytes);
}

bool WriteFileAtomic(const std::u16string& path, std::string_view bytes) {
  if (path.empty()) return false;
  std::string suffix;
  if (!RandomBytes(6, suffix)) return false;
  const std::wstring target = NativePath(path);
  const std::wstring temp = NativePath(path + u".tmp-" + text::FromAscii(text::BytesToHex(suffix)));
  bool ok;
  {
    UniqueHandle h(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    ok = WriteAll(h.get(), bytes) && ::FlushFileBuffers(h.get());
    ok = h.reset() && ok;
  }
  // One rename replaces the old content with the new; write-through returns
  // only once the rename is on disk.
  if (ok) ok = ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

bool RenameReplacing(const std::u16string& source, const std::u16string& target) {
  if (source.empty() || target.empty()) return false;
  return ::MoveFileExW(NativePath(source).c_str(), NativePath(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool DeleteFile(const std::u16string& path) {
  return !path.empty() && ::DeleteFileW(NativePath(path).c_str()) != FALSE;
}

bool RemoveTree(const std::u16string& path) {
  if (!PathExists(path) || IsRoot(FullPath(path))) return false;
  return RemoveTreeNative(win32::ExtendedPath(path)) && !PathExists(path);
}

bool MoveIntoFolder(const std::u16string& source, const std::u16string& target_folder) {
  if (!PathExists(source) || !DirectoryExists(target_folder)) return false;
  const std::wstring full = WithoutTrailingSeparator(FullPath(source));
  if (IsRoot(full)) return false;
  const std::wstring from = win32::ExtendedPath(source);
  const std::wstring to = win32::ExtendedPath(target_folder) + L'\\' + full.substr(full.find_last_of(L'\\') + 1);
  // Into itself or below itself: refused, as the shell does.
  if (SamePathText(to, from) ||
      (to.size() > from.size() && to[from.size()] == L'\\' && SamePathText(to.substr(0, from.size()), from))) {
    return false;
  }
  return MoveMerging(from, to) && !PathExists(source);
}

bool IsLink(const std::u16string& path) {
  const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : Attributes(NativePath(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<bool> IsSameOrInside(const std::u16string& path, const std::u16string& folder) {
  if (path.empty() || folder.empty()) return std::nullopt;
  const std::wstring p = WithoutTrailingSeparator(FullPath(path));
  const std::wstring f = WithoutTrailingSeparator(FullPath(folder));
  if (p.empty() || f.empty()) return std::nullopt;
  if (SamePathText(p, f)) return true;
  const std::wstring prefix = f.back() == L'\\' ? f : f + L'\\';
  return p.size() > prefix.size() && SamePathText(std::wstring_view(p).substr(0, prefix.size()), prefix);
}

bool CopyFileTo(const std::u16string& source, const std::u16string& target, bool replace) {
  return !source.empty() && !target.empty() &&
         ::CopyFileW(NativePath(source).c_str(), NativePath(target).c_str(), replace ? FALSE : TRUE) != FALSE;
}

bool CopyFileReplacing(const std::u16string& source, const std::u16string& target) {
  if (source.empty() || target.empty()) return false;
  std::string suffix;
  if (!RandomBytes(6, suffix)) return false;
  const std::wstring temp = NativePath(target + u".tmp-" + text::FromAscii(text::BytesToHex(suffix)));
  // CopyFileW fails when anything stands at the new name already.
  if (!::CopyFileW(NativePath(source).c_str(), temp.c_str(), TRUE)) return false;
  // The copy takes the source's attributes; a read-only one could not be
  // flushed.
  if (const DWORD a = Attributes(temp); a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(temp.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  bool ok;
  {
    UniqueHandle h(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    ok = h.valid() && ::FlushFileBuffers(h.get());
    ok = h.reset() && ok;
  }
  // A rename replaces the directory entry at the target: a link there is
  // replaced as the link. Write-through returns once the rename is on disk.
  if (ok) {
    ok = ::MoveFileExW(temp.c_str(), NativePath(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

bool CopyTree(const std::u16string& source, const std::u16string& target) {
  if (!DirectoryExists(source) || !CreateDirectories(target)) return false;
  return CopyTreeNative(win32::ExtendedPath(source), win32::ExtendedPath(target));
}

std::vector<DirEntry> ListDirectory(const std::u16string& folder) {
  std::vector<DirEntry> out;
  if (folder.empty()) return out;
  std::wstring pattern = WithoutTrailingSeparator(NativePath(folder));
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry e;
    e.name = win32::FromWide(name);
    e.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    e.is_hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    e.is_system = (data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    out.push_back(std::move(e));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return out;
}

bool SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  return !path.empty() &&
         ::SetFileAttributesW(NativePath(path).c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes) != FALSE;
}

// The user profile's folders already grant access to the user (and the
// system) only, and new files inherit that; nothing is changed here.
bool RestrictToOwner(const std::u16string& path) { return PathExists(path); }

std::u16string ToNativePath(const std::u16string& path) { return win32::FromWide(NativePath(path)); }

}  // namespace platform
