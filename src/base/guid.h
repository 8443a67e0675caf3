// GUIDs: 16-byte identifiers, in the two text forms the system uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  // A new random (version 4) GUID (CoCreateGuid); nullopt when the system
  // has no random source.
  static std::optional<Guid> Create();
  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, any case).
  static std::optional<Guid> Parse(std::u16string_view text);

  // UuidToStringW form: 36 lower-case characters with dashes, no braces.
  std::u16string ToUuidString() const;
  // Registry form: upper case, with braces.
  std::u16string ToBracedString() const;
  // GUID::GetGuidW form: 32 hexadecimal digits, no braces or dashes.
  std::u16string ToCompactString() const;

  friend bool operator==(const Guid&, const Guid&) = default;
  friend auto operator<=>(const Guid&, const Guid&) = default;
};

// GUID::GetGuidW: a new GUID as 32 upper-case hexadecimal digits; empty on failure.
std::u16string NewCompactGuid();

}  // namespace base
