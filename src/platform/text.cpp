/*
 * Converts text between UTF-8, UTF-16, UTF-16LE bytes and hexadecimal, and compares, trims, parses
 * and matches UTF-16 text. Both UTF-8 directions copy runs of ASCII in bulk and decode the
 * characters between them one at a time, putting U+FFFD where the input is malformed. The Assign
 * functions do the work on a caller's buffer, and the functions that return a string wrap them.
 * Case-insensitive comparison and wildcard matching share the one-character ToLower, so they agree
 * on which letters are equal.
 */
#include "platform/text.h"

namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // Splits the 20 bits left after the subtraction into two halves of ten. U+1F600 leaves 0xF600,
    // which gives the pair D83D DE00. The caller must have ruled out values above 0x10FFFF.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Appends the run of ASCII characters of `in` from `i` on, unit for unit;
// answers where the run ends.
template <typename Out, typename In>
size_t AppendAsciiRun(Out& out, In in, size_t i) {
  // Where char is signed, a byte from 0x80 up turns into a huge number in the cast to uint32_t, so
  // it still ends the run.
  size_t end = i;
  while (end < in.size() && static_cast<uint32_t>(in[end]) < 0x80) ++end;
  if (end > i) {
    const size_t at = out.size();
    out.resize(at + (end - i));
    auto* to = out.data() + at;
    for (size_t k = i; k < end; ++k) *to++ = static_cast<typename Out::value_type>(in[k]);
  }
  return end;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

}  // namespace

void AssignFromUtf8(std::u16string& out, std::string_view in) {
  out.clear();
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    // An empty run means that in[i] is not ASCII, so the code below sees only lead bytes, stray
    // continuation bytes and invalid ones.
    if (const size_t end = AppendAsciiRun(out, in, i); end > i) {
      i = end;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(in[i]);
    int extra = 0;
    char32_t cp = 0;
    // The smallest code point that needs this sequence length. It exposes overlong forms: C0 80
    // decodes to 0, which is below 0x80, and is replaced.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      extra = 1; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3; cp = b0 & 0x07; min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // The loop below reads as far as in[i + extra], so that index must lie inside the input.
    if (i + extra >= in.size()) {
      out.push_back(kReplacement);
      break;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      if ((b & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      out.push_back(kReplacement);
      // Steps over the lead byte only, so that the bytes after it are examined afresh: E2 41 42
      // gives U+FFFD, "A", "B".
      ++i;
      continue;
    }
    i += extra + 1;
    // The sequence is well formed but its value is not allowed: overlong, beyond Unicode, or a
    // surrogate. It was consumed whole, so it yields one replacement.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
    } else {
      AppendUtf16(out, cp);
    }
  }
}

std::u16string FromUtf8(std::string_view in) {
  std::u16string out;
  AssignFromUtf8(out, in);
  return out;
}

void AssignUtf8(std::string& out, std::u16string_view in) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Leaves `i` on the first unit that is not ASCII; the loop's own ++i then steps past that unit
    // once it is encoded.
    i = AppendAsciiRun(out, in, i);
    if (i == in.size()) break;
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      // Reverses the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra ++i skips the low half. A surrogate without its partner falls to the next branch.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

std::string ToUtf8(std::u16string_view in) {
  std::string out;
  AssignUtf8(out, in);
  return out;
}

std::u16string FromUtf16LeBytes(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to unsigned char stop a byte such as 0xE9 from being sign-extended and overwriting
    // the other half of the unit.
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return out;
}

std::string ToUtf16LeBytes(std::u16string_view s) {
  std::string out(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    out[2 * i] = static_cast<char>(s[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return out;
}

std::u16string FromAscii(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

char16_t ToLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  // Capital Latin-1 letters lie 32 below their small forms. 0xD7 is the multiplication sign, whose
  // counterpart at 0xF7 is the division sign, so it is left out.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

std::u16string ToLower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = ToLower(c);
  return out;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Lower-casing maps one unit to one unit, so texts of different length can't be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

std::u16string Trim(std::u16string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

std::string BytesToHex(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

std::u16string BytesToHex16(std::string_view bytes, bool upper) {
  std::u16string out;
  AssignHex16(out, bytes, upper);
  return out;
}

void AssignHex16(std::u16string& out, std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out.resize(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = static_cast<char16_t>(digits[b >> 4]);
    out[2 * i + 1] = static_cast<char16_t>(digits[b & 0xF]);
  }
}

bool HexToBytes(std::u16string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    // HexValue answers -1 for a character that is no digit. Digits gather in a local string, so a
    // failure halfway leaves `out` untouched.
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>((hi << 4) | lo));
  }
  out = std::move(bytes);
  return true;
}

bool ParseInt64(std::u16string_view s, int64_t& out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (s[0] == u'-' || s[0] == u'+') {
    negative = s[0] == u'-';
    i = 1;
  }
  if (i == s.size()) return false;
  uint64_t value = 0;
  // The negative range reaches one further than the positive: 9223372036854775808 is accepted only
  // after a minus sign.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    const uint64_t digit = s[i] - u'0';
    // Tests before multiplying, so `value` can't pass the limit. With 922337203685477580 read so
    // far and no minus sign, a next digit of 7 passes and 8 fails.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Negating as unsigned avoids signed overflow for the lowest value, whose magnitude doesn't fit
  // in int64_t.
  out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  // Iterative match with one back-tracking point per "*".
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  // On a mismatch the latest "*" takes one more character and matching resumes behind it. For
  // "*.txt" and "a.b.txt", the first dot matches, "b" fails against "t", and the star grows until
  // the second dot fits.
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || ToLower(pattern[p]) == ToLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up here and trailing stars may stand for nothing, so "a*" matches "a" but
  // "a?" does not.
  return p == pattern.size();
}

}  // namespace text
