#pragma once

#include <optional>
#include <string>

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
