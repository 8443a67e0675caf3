// The legacy browser's preference files ("browserpref_v2", "userpref_v2"):
// plain XML, one child element of the root per record; a record's first
// attribute is its key, its last the record text, two hexadecimal digits per
// byte of:
//
//   kind (int32) | name length N (uint32) | name (N bytes UTF-16LE)
//                | value length M (uint32) | value (M bytes UTF-16LE)
//
// all little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct PreferenceEntry {
  std::u16string name;
  int32_t kind = 0;  // what sort of value the legacy browser kept; no conversion reads it
  std::u16string value;
};

// By name, compared code unit by code unit; the first record of a name wins.
using PreferenceMap = std::map<std::u16string, PreferenceEntry>;

// The bytes of a file up to its first NUL; nullopt when the file is missing or
// cannot be read whole.
std::optional<std::string> ReadPlainFile(const std::u16string& path);

// Adds the records of a preference document to `map`, keeping entries of
// names already present. False, with nothing added, when the bytes are not
// XML (also text without any markup); an empty document (no root element,
// only blanks, a declaration or comments) adds nothing and is true. Records
// with an empty key or a malformed record text are left out.
bool ParsePreferenceDocument(std::string_view bytes, PreferenceMap& map);

// The entry a record text holds; nullopt unless the text is an even number of
// hexadecimal digits. Fields are read in order as far as the bytes go: a
// field whose length runs past the end stays empty, as do those after it.
std::optional<PreferenceEntry> DecodePreferenceRecord(std::u16string_view text);

// The legacy browser's decimal reading of a number (the C runtime's wide
// "atoi"): leading white space and a sign allowed, digits up to the first
// other character, 0 without digits, saturated at the 32-bit limits.
int32_t LegacyDecimalToInt32(std::u16string_view text);
