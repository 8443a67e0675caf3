// Reading executable files: the fixed file version of a version resource
// (byte ranges come from ReadFilePart).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace platform {

// The fixed file version of the file's version resource (VS_FIXEDFILEINFO:
// dwFileVersionMS in the upper half, dwFileVersionLS in the lower);
// nullopt when the file has none.
std::optional<uint64_t> FileFixedVersion(const std::u16string& path);

// The same, found in the bytes of a PE file by walking its resource
// directory (used where the system offers no version API). Every offset in
// the file is checked against its size.
std::optional<uint64_t> PeFixedFileVersion(std::string_view pe);

}  // namespace platform
