// The MARS block cipher: 128-bit blocks, keys of 4 to 14 32-bit words
// (16 to 56 bytes in steps of 4), with the revised key schedule that expands
// the key through a 15-word array into 40 subkeys.
//
// Blocks and keys are taken as little-endian 32-bit words. A key schedule is
// a plain value: each caller makes its own, so threads never share cipher
// state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mars {

inline constexpr size_t kBlockSize = 16;
inline constexpr size_t kMinKeyBytes = 16;
inline constexpr size_t kMaxKeyBytes = 56;

// The S-box S[0..511]; S0 is S[0..255], S1 is S[256..511].
extern const uint32_t kSBox[512];

class KeySchedule {
 public:
  // The schedule for `key`; nullopt unless its length is 16 to 56 bytes and
  // a multiple of 4.
  static std::optional<KeySchedule> Create(std::string_view key);

  // One block, `in` and `out` may be the same 16 bytes.
  void EncryptBlock(const uint8_t* in, uint8_t* out) const;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const;

  // ECB over the whole 16-byte blocks of `data`, in place; a tail shorter
  // than a block is left as it is.
  void EncryptEcb(uint8_t* data, size_t length) const;
  void DecryptEcb(uint8_t* data, size_t length) const;

 private:
  KeySchedule() = default;
  std::array<uint32_t, 40> k_{};
};

}  // namespace mars
