/*
 * Creates, parses and prints GUIDs. Create and Parse both assemble the fields from 16 bytes with
 * the most significant byte first, and Hex takes them apart in the same order, so a parsed text
 * prints with the same digits. The three To methods differ only in the case, dashes and braces
 * they ask of Hex.
 */
#include "base/guid.h"

#include "platform/random.h"
#include "platform/text.h"

namespace base {

std::optional<Guid> Guid::Create() {
  std::string bytes;
  if (!platform::RandomBytes(16, bytes)) return std::nullopt;
  auto b = [&](int i) { return static_cast<uint8_t>(bytes[static_cast<size_t>(i)]); };
  Guid g;
  g.data1 = (uint32_t{b(0)} << 24) | (uint32_t{b(1)} << 16) | (uint32_t{b(2)} << 8) | b(3);
  g.data2 = static_cast<uint16_t>((b(4) << 8) | b(5));
  // The top four bits become the version number 4: bytes AB CD give 0xABCD, masked to 0x0BCD, then
  // 0x4BCD.
  g.data3 = static_cast<uint16_t>(((b(6) << 8) | b(7)) & 0x0FFF) | 0x4000;
  for (int i = 0; i < 8; ++i) g.data4[static_cast<size_t>(i)] = b(8 + i);
  // The top two bits become binary 10, the RFC 4122 variant, so 0xFF turns into 0xBF.
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
  return g;
}

std::optional<Guid> Guid::Parse(std::u16string_view t) {
  // Braces are dropped only as a pair; a text with just one fails the checks below.
  if (t.size() == 38 && t.front() == u'{' && t.back() == u'}') t = t.substr(1, 36);
  // Length is tested first, because the dash positions may be indexed only once 36 characters are
  // known to exist.
  if (t.size() != 36 || t[8] != u'-' || t[13] != u'-' || t[18] != u'-' || t[23] != u'-') return std::nullopt;
  std::u16string hex;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i != 8 && i != 13 && i != 18 && i != 23) hex.push_back(t[i]);
  }
  std::string b;
  if (!text::HexToBytes(hex, b)) return std::nullopt;
  auto u = [&](int i) { return static_cast<uint8_t>(b[static_cast<size_t>(i)]); };
  Guid g;
  g.data1 = (uint32_t{u(0)} << 24) | (uint32_t{u(1)} << 16) | (uint32_t{u(2)} << 8) | u(3);
  g.data2 = static_cast<uint16_t>((u(4) << 8) | u(5));
  g.data3 = static_cast<uint16_t>((u(6) << 8) | u(7));
  for (int i = 0; i < 8; ++i) g.data4[static_cast<size_t>(i)] = u(8 + i);
  return g;
}

namespace {

// The GUID's 32 hexadecimal digits in the order it is written (data1, data2
// and data3 most significant first), with the four dashes of the 8-4-4-4-12
// form when `dashes`, in braces when `braces`.
std::u16string Hex(const Guid& g, bool upper, bool dashes, bool braces) {
  const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Shifts instead of a memory copy keep the digit order independent of the machine's byte order.
  uint8_t bytes[16] = {static_cast<uint8_t>(g.data1 >> 24), static_cast<uint8_t>(g.data1 >> 16),
                       static_cast<uint8_t>(g.data1 >> 8),  static_cast<uint8_t>(g.data1),
                       static_cast<uint8_t>(g.data2 >> 8),  static_cast<uint8_t>(g.data2),
                       static_cast<uint8_t>(g.data3 >> 8),  static_cast<uint8_t>(g.data3)};
  for (size_t i = 0; i < 8; ++i) bytes[8 + i] = g.data4[i];
  std::u16string out;
  out.reserve(38);
  if (braces) out += u'{';
  for (size_t i = 0; i < 16; ++i) {
    // Dashes precede bytes 4, 6, 8 and 10; at two digits a byte this yields groups of 8, 4, 4, 4
    // and 12.
    if (dashes && (i == 4 || i == 6 || i == 8 || i == 10)) out += u'-';
    out += static_cast<char16_t>(digits[bytes[i] >> 4]);
    out += static_cast<char16_t>(digits[bytes[i] & 0x0F]);
  }
  if (braces) out += u'}';
  return out;
}

}  // namespace

std::u16string Guid::ToUuidString() const { return Hex(*this, false, true, false); }

std::u16string Guid::ToBracedString() const { return Hex(*this, true, true, true); }

std::u16string Guid::ToCompactString() const { return Hex(*this, true, false, false); }

std::u16string NewCompactGuid() {
  const auto g = Guid::Create();
  return g ? g->ToCompactString() : std::u16string();
}

}  // namespace base
