// Zip writing (ZipUnZip): archives are built in memory and written to their
// file when closed, so paths are handled by the platform layer alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ZipUnZip {

class ZipArchive;

// Begins an archive to be written to `zip_path` by CloseZip. Null on failure.
// `overwrite`: an existing file is replaced (a false value makes CloseZip
// fail when the file exists). An archive that would grow beyond `max_bytes`
// fails at that point (its entry is refused, and CloseZip answers false), so
// an incompressible input never takes more memory than that.
ZipArchive* CreateZip(const std::u16string& zip_path, bool overwrite, uint64_t max_bytes = UINT64_MAX);
// Adds the file at `file_path`, deflated, under its file name (with
// `keep_folder` under the path as given, "\\" turned into "/"). The file is
// read a block at a time, never whole. False when the file cannot be read
// or the entry is refused.
bool ZipCompress(ZipArchive* zip, const std::u16string& file_path, bool keep_folder);
// Finishes the archive; with `write` it goes to its file. Frees `zip` in
// every case. False when the archive or its file could not be written.
bool CloseZip(ZipArchive* zip, bool write);

// Compresses one buffer (zlib format). False when `capacity` is too small;
// `produced` receives the compressed length.
bool Compress(const uint8_t* source, uint32_t length, uint8_t* target, uint32_t capacity, uint32_t* produced);

// Entry names, comments and extra fields are stored with 16-bit lengths;
// longer ones must never reach minizip, whose length checks some builds lack.
inline constexpr size_t kMaxEntryFieldLength = 65535;
bool EntryFieldsFit(std::string_view name, std::string_view comment, std::string_view extra);

// Adds an entry from memory (the same checks as ZipCompress).
bool AddEntry(ZipArchive* zip, std::string_view name_utf8, std::string_view bytes, std::string_view comment = {},
              std::string_view extra = {});

}  // namespace ZipUnZip
