// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5();
  void Update(std::string_view bytes);
  // Feeds `text` as UTF-16LE bytes, as ToUtf16LeBytes would give them.
  void UpdateUtf16Le(std::u16string_view text);
  Digest Final();
  // Final() as 32 lower-case hexadecimal digits.
  std::u16string FinalHex16();

  static Digest Of(std::string_view bytes);
  // 32 lower-case hexadecimal digits.
  static std::string HexOf(std::string_view bytes);
  static std::u16string HexOf16(std::string_view bytes);
  static std::string ToHex(const Digest& d);

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// MD5 of a regular file's content, read in 4096-byte blocks; false when it
// cannot be read (or is a folder, device or pipe) or holds more than
// `max_bytes` bytes.
bool FileMd5(const std::u16string& path, Md5::Digest& out, uint64_t max_bytes = UINT64_MAX);

}  // namespace base
