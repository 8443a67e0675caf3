#pragma once

#include <optional>
#include <string>

enum class LegacyTextEncoding {
  kUtf8,
  kSystemCodePage,
};

// Reads a legacy text file whole and converts it to UTF-16. nullopt when the
// file is missing or cannot be read completely (fewer bytes arrive than its
// size said). The text ends at the first zero byte, as a C string would.
std::optional<std::u16string> ReadLegacyTextFile(const std::u16string& path,
                                                 LegacyTextEncoding encoding = LegacyTextEncoding::kUtf8);
