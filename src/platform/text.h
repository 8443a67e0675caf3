// The one place where texts change encoding. Everything else in the system
// holds text as UTF-16 (std::u16string).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// UTF-8 <-> UTF-16. Malformed input is replaced by U+FFFD; never throws.
std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// ToUtf8 and FromUtf8 into `out`, replacing what it held (its memory is
// reused).
void AssignUtf8(std::string& out, std::u16string_view utf16);
void AssignFromUtf8(std::u16string& out, std::string_view utf8);

// UTF-16LE byte strings (as legacy files and folder names carry them).
// A trailing odd byte is ignored.
std::u16string FromUtf16LeBytes(std::string_view bytes);
std::string ToUtf16LeBytes(std::u16string_view utf16);

// The system's ANSI code page (Windows: CP_ACP; POSIX: UTF-8).
std::u16string FromSystemCodePage(std::string_view bytes);

// Plain ASCII literal to UTF-16 (for fixed texts only).
std::u16string FromAscii(std::string_view ascii);

// Lower case for ASCII and the Latin-1 letters; other characters unchanged.
char16_t ToLower(char16_t c);
std::u16string ToLower(std::u16string_view s);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix);

// Strips white space (space, tab, CR, LF, VT, FF) at both ends.
std::u16string Trim(std::u16string_view s);

// True when `name` matches the file-name pattern `pattern` ("*" any run, "?"
// any one character), without regard to case.
bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name);

// Two lower-case hexadecimal digits per byte.
std::string BytesToHex(std::string_view bytes, bool upper = false);
std::u16string BytesToHex16(std::string_view bytes, bool upper = false);
// BytesToHex16 into `out`, replacing what it held (its memory is reused).
void AssignHex16(std::u16string& out, std::string_view bytes, bool upper = false);
// Back again; false on an odd length or a non-hexadecimal character.
bool HexToBytes(std::u16string_view hex, std::string& out);

// Decimal number parsing; false on anything but an optional sign and digits.
bool ParseInt64(std::u16string_view s, int64_t& out);

}  // namespace text
