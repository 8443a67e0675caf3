#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class LegacyTextEncoding {
  kUtf8,
  kSystemCodePage,
};

// Reads a legacy text file whole and converts it to UTF-16. nullopt when the
// file is missing or cannot be read completely (fewer bytes arrive than its
// size said). A byte-order mark decides the encoding where there is one
// (UTF-8, UTF-16 LE or BE) and is dropped; otherwise `encoding` does. Zero
// bytes are kept as characters: a stray one damages only the record it is
// in, not the rest of the file.
std::optional<std::u16string> ReadLegacyTextFile(const std::u16string& path,
                                                 LegacyTextEncoding encoding = LegacyTextEncoding::kUtf8);

// The same file as UTF-8 (one copy of the text, half the size of UTF-16 for
// the mostly ASCII legacy files); files without a byte-order mark are taken
// to be UTF-8 already.
std::optional<std::string> ReadLegacyUtf8File(const std::u16string& path);

// The same UTF-8 text as ReadLegacyUtf8File, handed to `part` a piece at a
// time: the file is read `part_bytes` bytes at a time, so a file of any size
// is never held whole. `part` returns false to stop early. False when the
// file is missing or cannot be read completely (it shrank while being read),
// also after some parts were handed over; true when it was read to its end
// or stopped by `part`.
bool ForEachLegacyUtf8Part(const std::u16string& path, size_t part_bytes,
                           const std::function<bool(std::string_view)>& part);
