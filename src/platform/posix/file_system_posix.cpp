#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "platform/file_system.h"
#include "platform/posix/environment_posix.h"
#include "platform/random.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace platform {
namespace posix {

namespace {

// Windows file attributes are kept the way Wine and Samba keep them.
constexpr char kDosAttributeName[] = "user.DOSATTRIB";

uint32_t ReadDosAttributes(const fs::path& p) {
  char buf[64];
  const ssize_t n = getxattr(p.c_str(), kDosAttributeName, buf, sizeof buf - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  return static_cast<uint32_t>(std::strtoul(buf, nullptr, 0));
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Moves `src` to `dst`; merges into an existing folder as the shell does.
// Links are never followed: a link at `src` moves as the link, a link at
// `dst` is replaced as the link.
bool MovePath(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  const auto src_status = fs::symlink_status(src, ec);
  const auto dst_status = fs::symlink_status(dst, ec);
  if (fs::exists(dst_status)) {
    if (fs::is_directory(src_status) && fs::is_directory(dst_status)) {
      bool ok = true;
      for (const auto& e : fs::directory_iterator(src, ec)) ok = MovePath(e.path(), dst / e.path().filename()) && ok;
      if (ec) return false;
      if (ok) fs::remove(src, ec);
      return ok && !ec;
    }
    // A file or a link in the way is replaced by the rename itself, in one
    // step: the name never stands empty. Only a folder in the way of a
    // file, or anything in the way of a folder, goes first.
    if (fs::is_directory(src_status) || fs::is_directory(dst_status)) {
      fs::remove_all(dst, ec);  // a link goes as the link
      if (ec) return false;
    }
  }
  fs::rename(src, dst, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return false;
  ec.clear();
  fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing,
           ec);
  if (ec) return false;
  fs::remove_all(src, ec);
  return !ec;
}

// The entry of `parent` whose name equals `name` without regard to case:
// the exact name first, else the first such entry; empty when there is none.
std::string FindNoCase(const fs::path& parent, const std::string& name) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(parent / name, ec))) return name;
  const std::u16string wanted = text::ToLower(text::FromUtf8(name));
  for (const auto& e : fs::directory_iterator(parent.empty() ? fs::path(".") : parent, ec)) {
    const std::string n = e.path().filename().string();
    if (text::ToLower(text::FromUtf8(n)) == wanted) return n;
  }
  return {};
}

// Creates the folder `name` in the existing folder `parent` unless an entry
// of that name in any case is there; the creation holds an exclusive lock
// on `parent` over the look and the mkdir, so that creators racing with
// names that differ only in case make one folder between them. The folder's
// path as it is on disk; empty on failure. `created` tells whether this call
// made it.
fs::path CreateChildNoCase(const fs::path& parent, const std::string& name, bool& created) {
  created = false;
  const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  fs::path out;
  std::string existing = FindNoCase(parent, name);
  if (!existing.empty()) {
    out = parent / existing;
  } else if (::mkdir((parent / name).c_str(), kOwnerOnlyFolderMode) == 0) {
    created = true;
    out = parent / name;
  }
  ::close(fd);  // releases the lock
  return out;
}

}  // namespace

// Creates every missing folder of `path` (a path as Resolve gives it, already
// matched to the disk's case where it exists).
bool CreateFoldersNoCase(const fs::path& path, bool& created_last) {
  created_last = false;
  std::error_code ec;
  fs::path cur = path.root_path();
  for (const auto& part : path.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      cur = cur.parent_path();
      continue;
    }
    if (fs::is_directory(cur / name, ec)) {
      cur /= name;
      created_last = false;
      continue;
    }
    bool created = false;
    const fs::path made = CreateChildNoCase(cur, name, created);
    if (made.empty() || !fs::is_directory(made, ec)) return false;
    cur = made;
    created_last = created;
  }
  return true;
}

bool CreateOwnerOnlyFolders(const fs::path& path) {
  std::error_code ec;
  fs::path cur;
  for (const auto& part : path) {
    cur /= part;
    if (part.empty() || part == "." || part == ".." || cur == cur.root_path()) continue;
    if (::mkdir(cur.c_str(), kOwnerOnlyFolderMode) != 0 && errno != EEXIST) return false;
  }
  return fs::is_directory(path, ec);
}

std::u16string FromNative(const fs::path& p) { return text::FromUtf8(p.string()); }

fs::path Resolve(const std::u16string& path) {
  std::string s = text::ToUtf8(path);
  for (auto& c : s) {
    if (c == '\\') c = '/';
  }
  fs::path cur = (!s.empty() && s[0] == '/') ? fs::path("/") : fs::path();
  bool exists_so_far = true;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    const std::string comp = s.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      cur = cur.has_parent_path() && cur != cur.root_path() ? cur.parent_path() : cur;
      continue;
    }
    fs::path next = cur / comp;
    std::error_code ec;
    if (exists_so_far) {
      // The exact name wins; else one that differs only in case.
      const std::string found = FindNoCase(cur, comp);
      if (found.empty()) exists_so_far = false;
      else next = cur / found;
    }
    cur = std::move(next);
  }
  return cur;
}

}  // namespace posix

using posix::Resolve;

bool PathExists(const std::u16string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(Resolve(path), ec);
}

bool FileExists(const std::u16string& path) {
  std::error_code ec;
  const auto st = fs::status(Resolve(path), ec);
  return !path.empty() && fs::exists(st) && !fs::is_directory(st);
}

bool DirectoryExists(const std::u16string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(Resolve(path), ec);
}

std::optional<uint64_t> FileSize(const std::u16string& path) {
  std::error_code ec;
  const auto size = fs::file_size(Resolve(path), ec);
  if (ec) return std::nullopt;
  return size;
}

bool CreateSingleDirectory(const std::u16string& path) {
  if (path.empty()) return false;
  const fs::path p = Resolve(path);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(p, ec)) || !fs::is_directory(p.parent_path().empty() ? "." : p.parent_path(), ec)) {
    return false;
  }
  bool created = false;
  return !posix::CreateChildNoCase(p.parent_path(), p.filename().string(), created).empty() && created;
}

bool CreateDirectories(const std::u16string& path) {
  if (path.empty()) return false;
  bool created = false;
  return posix::CreateFoldersNoCase(Resolve(path), created);
}

std::optional<std::string> ReadWholeFile(const std::u16string& path) {
  const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

std::optional<std::string> ReadRegularFile(const std::u16string& path) {
  if (path.empty()) return std::nullopt;
  // Without O_NONBLOCK opening a pipe would wait for a writer; the flag does
  // not matter for the regular files read here.
  const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::string data;
  try {
    if (size > SIZE_MAX / 2) throw std::bad_alloc();
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    ::close(fd);  // no room for the file: it cannot be read
    return std::nullopt;
  }
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != data.size()) return std::nullopt;
  return data;
}

std::optional<std::string> ReadFilePart(const std::u16string& path, uint64_t offset, size_t max_bytes) {
  const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Only what the file holds is allocated, however much was asked for.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  max_bytes = offset >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(max_bytes, size - offset));
  std::string data(max_bytes, '\0');
  size_t got = 0;
  while (got < max_bytes) {
    const ssize_t n = ::pread(fd, data.data() + got, max_bytes - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

bool ReadFileInBlocks(const std::u16string& path, size_t block_size,
                      const std::function<bool(std::string_view block)>& consume) {
  if (block_size == 0) return false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  uint64_t left = static_cast<uint64_t>(st.st_size);
  std::string block(static_cast<size_t>(std::min<uint64_t>(block_size, std::max<uint64_t>(left, 1))), '\0');
  bool ok = true;
  while (ok && left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    size_t got = 0;
    while (got < want) {
      const ssize_t n = ::read(fd, block.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < want) {
      ok = false;  // a read error, or the file shrank while it was read
      break;
    }
    left -= got;
    ok = consume(std::string_view(block.data(), got));
  }
  ::close(fd);
  return ok;
}

bool WriteWholeFile(const std::u16string& path, std::string_view bytes) {
  const int fd = ::open(Resolve(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, posix::kOwnerOnlyFileMode);
  if (fd < 0) return false;
  const bool ok = posix::WriteAll(fd, bytes);
  return (::close(fd) == 0) && ok;
}

bool AppendToFile(const std::u16string& path, std::string_view bytes) {
  const int fd = ::open(Resolve(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, posix::kOwnerOnlyFileMode);
  if (fd < 0) return false;
  const bool ok = posix::WriteAll(fd, bytes);
  return (::close(fd) == 0) && ok;
}

namespace {

// A fresh name beside `target` for the copy that replaces it; false when no
// random suffix could be drawn.
bool TempBeside(const fs::path& target, fs::path& temp) {
  std::string suffix;
  if (!RandomBytes(6, suffix)) return false;
  temp = target;
  temp += ".tmp-" + text::BytesToHex(suffix);
  return true;
}

// Ends the copy written to `fd` at `temp` (`written`: every byte went in):
// gives it `mode`, makes it durable, closes it and renames it over `target`,
// or removes it. True once `target` is the new file.
bool PutInPlace(int fd, bool written, mode_t mode, const fs::path& temp, const fs::path& target) {
  bool ok = written && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  posix::SyncFolder(target.parent_path());
  return true;
}

}  // namespace

bool WriteFileAtomic(const std::u16string& path, std::string_view bytes) {
  const fs::path target = Resolve(path);
  fs::path temp;
  if (!TempBeside(target, temp)) return false;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Keep the mode of the file being replaced (a secret stays private); a
  // new file is the owner's only.
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0777) : posix::kOwnerOnlyFileMode;
  return PutInPlace(fd, posix::WriteAll(fd, bytes), mode, temp, target);
}

bool RenameReplacing(const std::u16string& source, const std::u16string& target) {
  const fs::path from = Resolve(source);
  const fs::path to = Resolve(target);
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  posix::SyncFolder(to.parent_path());
  return true;
}

bool DeleteFile(const std::u16string& path) {
  std::error_code ec;
  const fs::path p = Resolve(path);
  return !fs::is_directory(p, ec) && ::unlink(p.c_str()) == 0;
}

bool RemoveTree(const std::u16string& path) {
  std::error_code ec;
  const fs::path p = Resolve(path);
  if (!fs::exists(fs::symlink_status(p, ec))) return false;
  fs::remove_all(p, ec);
  return !ec;
}

bool MoveIntoFolder(const std::u16string& source, const std::u16string& target_folder) {
  const fs::path src = Resolve(source);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(src, ec)) || !fs::is_directory(Resolve(target_folder), ec)) return false;
  return posix::MovePath(src, Resolve(target_folder) / src.filename());
}

bool IsLink(const std::u16string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_symlink(fs::symlink_status(Resolve(path), ec));
}

std::optional<bool> IsSameOrInside(const std::u16string& path, const std::u16string& folder) {
  if (path.empty() || folder.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(Resolve(path), ec), ec);
  if (ec) return std::nullopt;
  const fs::path f = fs::weakly_canonical(fs::absolute(Resolve(folder), ec), ec);
  if (ec) return std::nullopt;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

bool CopyFileTo(const std::u16string& source, const std::u16string& target, bool replace) {
  std::error_code ec;
  const fs::path to = Resolve(target);
  if (!fs::copy_file(Resolve(source), to, replace ? fs::copy_options::overwrite_existing : fs::copy_options::none,
                     ec) ||
      ec) {
    return false;
  }
  // A copy takes the source's mode; inside the environment it is the
  // owner's only.
  fs::permissions(to, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
  return true;
}

bool CopyFileReplacing(const std::u16string& source, const std::u16string& target) {
  const fs::path from = Resolve(source);
  const fs::path to = Resolve(target);
  fs::path temp;
  if (!TempBeside(to, temp)) return false;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // O_EXCL with O_NOFOLLOW: never through anything left at that name.
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::string buffer(size_t{1} << 16, '\0');
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = posix::WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  ::close(in);
  return PutInPlace(out, ok, st.st_mode & 0777, temp, to);
}

bool CopyTree(const std::u16string& source, const std::u16string& target) {
  std::error_code ec;
  const fs::path src = Resolve(source);
  const fs::path dst = Resolve(target);
  if (!fs::is_directory(src, ec) || !CreateDirectories(target)) return false;
  bool ok = true;
  // The iterator does not enter links to folders; links are left out.
  for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path to = dst / fs::relative(it->path(), src, ec);
    const auto st = it->symlink_status(ec);
    if (fs::is_symlink(st)) continue;
    if (fs::is_directory(st)) {
      ok = posix::CreateOwnerOnlyFolders(to) && ok;
    } else {
      ok = fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec) && ok;
      fs::permissions(to, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
    }
    ec.clear();
  }
  return ok && !ec;
}

std::vector<DirEntry> ListDirectory(const std::u16string& folder) {
  std::vector<DirEntry> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Resolve(folder), ec)) {
    DirEntry d;
    const std::string name = e.path().filename().string();
    // A name Windows could not hold is no entry of the emulated file
    // system: a "\\" in it would split into separators (and ".." pieces)
    // when the name is joined into a path.
    if (name.find_first_of("\\:*?\"<>|") != std::string::npos ||
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      continue;
    }
    d.name = text::FromUtf8(name);
    d.is_directory = e.is_directory(ec);
    d.is_link = e.is_symlink(ec);
    const uint32_t attrs = posix::ReadDosAttributes(e.path());
    d.is_hidden = (!name.empty() && name[0] == '.') || (attrs & kAttrHidden) != 0;
    d.is_system = (attrs & kAttrSystem) != 0;
    out.push_back(std::move(d));
  }
  return out;
}

bool SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "0x%x", attributes);
  return setxattr(Resolve(path).c_str(), posix::kDosAttributeName, buf, static_cast<size_t>(n), 0) == 0;
}

bool RestrictToOwner(const std::u16string& path) {
  std::error_code ec;
  const fs::path p = Resolve(path);
  const bool dir = fs::is_directory(p, ec);
  return ::chmod(p.c_str(), dir ? 0700 : 0600) == 0;
}

std::u16string ToNativePath(const std::u16string& path) { return posix::FromNative(Resolve(path)); }

}  // namespace platform
