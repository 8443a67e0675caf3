// Files and folders. Paths are texts in the form the rest of the system builds
// them: components joined with "\\". The POSIX backend also accepts "/",
// treats repeated separators as one and resolves every existing component
// without regard to case, as Windows does.
//
// All functions are thread-safe and report failure by their result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DirEntry {
  std::u16string name;
  bool is_directory = false;  // also for a link to a folder
  bool is_link = false;       // a symbolic link, or a junction or other reparse point
  bool is_hidden = false;
  bool is_system = false;
};

// File attribute bits as Windows has them.
inline constexpr uint32_t kAttrReadOnly = 0x1;
inline constexpr uint32_t kAttrHidden = 0x2;
inline constexpr uint32_t kAttrSystem = 0x4;

bool PathExists(const std::u16string& path);
bool FileExists(const std::u16string& path);       // exists and is not a folder
bool DirectoryExists(const std::u16string& path);
// The path itself is a symbolic link, a junction or another reparse point
// (whatever it points to, and whether that exists).
bool IsLink(const std::u16string& path);
// Whether `path` is `folder` or lies below it, after making both full paths
// (on POSIX through every link that exists, so a link cannot hide it).
// nullopt when that cannot be told.
std::optional<bool> IsSameOrInside(const std::u16string& path, const std::u16string& folder);
std::optional<uint64_t> FileSize(const std::u16string& path);

// Creates one folder; false when it exists already or its parent is missing.
// On POSIX a folder whose name differs only in case counts as existing, and
// creators of names that differ only in case (threads or processes) never
// make two: one makes the folder, the others find it.
bool CreateSingleDirectory(const std::u16string& path);
// Creates a folder with all missing parents; true when it exists afterwards.
// Same rule for case on POSIX.
bool CreateDirectories(const std::u16string& path);

std::optional<std::string> ReadWholeFile(const std::u16string& path);
// Up to `max_bytes` bytes of the file from `offset` on: fewer only at its
// end, none past it. nullopt when the file cannot be opened or read. Lets a
// reader of a large file hold a bounded part of it at a time.
std::optional<std::string> ReadFilePart(const std::u16string& path, uint64_t offset, size_t max_bytes);
// Reads a regular file front to back in blocks of `block_size` bytes (the
// last one may be shorter) and hands each to `consume`, which answers false
// to stop. At most the size the file had when it was opened is read, so a
// file that grows meanwhile still ends; folders, devices and pipes are
// refused without waiting on them. True when the whole file was read and
// consumed; false when it cannot be opened or read, is no regular file, or
// `consume` stopped. Holds one block at a time.
bool ReadFileInBlocks(const std::u16string& path, size_t block_size,
                      const std::function<bool(std::string_view block)>& consume);
// The whole content of a regular file (a link is followed to one): exactly
// as many bytes as its size said when it was opened, never more, so a file
// that grows meanwhile is not chased. nullopt for anything else (a folder, a
// device, a pipe, a socket: opening one never waits for a writer), or when
// fewer bytes arrive than the size said.
std::optional<std::string> ReadRegularFile(const std::u16string& path);
// Replaces the file's content (created when missing).
bool WriteWholeFile(const std::u16string& path, std::string_view bytes);
// Writes beside the file, flushes to disk and renames over it, so a crash
// leaves either the old content or the new.
bool WriteFileAtomic(const std::u16string& path, std::string_view bytes);
bool AppendToFile(const std::u16string& path, std::string_view bytes);

bool DeleteFile(const std::u16string& path);
// Renames the file `source` to `target`, replacing a file there, in one step:
// a reader sees the old file or the new, never neither. Both lie in one
// folder. False when the rename fails (the target is then unchanged).
bool RenameReplacing(const std::u16string& source, const std::u16string& target);
// Deletes a file or a folder with everything below it (shell delete). A link
// is removed as the link itself; nothing it points to is touched.
bool RemoveTree(const std::u16string& path);
// Moves a file or folder into `target_folder`, keeping its name (shell move:
// a folder merges into a folder of the same name). Links are never followed:
// a link in the source moves as the link, a link in the target is replaced
// as the link.
bool MoveIntoFolder(const std::u16string& source, const std::u16string& target_folder);
bool CopyFileTo(const std::u16string& source, const std::u16string& target, bool replace);
// Copies `source` into a new file beside `target`, flushes it to disk and
// renames it over `target` in one step. A link at `target` is replaced as the
// link itself, never written through; a reader sees the old file or the
// whole new one. False when any step fails (the target is then unchanged and
// nothing is left beside it).
bool CopyFileReplacing(const std::u16string& source, const std::u16string& target);
// Copies a folder with all its content into `target` (created as needed).
// Links inside the folder are left out, never followed.
bool CopyTree(const std::u16string& source, const std::u16string& target);

// The entries of a folder (without "." and ".."), in the order the file
// system gives them; empty when it cannot be read. On POSIX, entries whose
// names Windows could not hold ("\\", ":", "*", "?", '"', "<", ">", "|",
// control characters) are left out.
std::vector<DirEntry> ListDirectory(const std::u16string& folder);

bool SetFileAttributes(const std::u16string& path, uint32_t attributes);

// Makes a file readable by the current user only (secrets).
bool RestrictToOwner(const std::u16string& path);

// The platform's own path for a text path (resolving case on POSIX).
std::u16string ToNativePath(const std::u16string& path);

}  // namespace platform
