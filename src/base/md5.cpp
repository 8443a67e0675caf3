/*
 * Computes MD5 digests of byte strings, UTF-16 text and files. Input of any length passes through
 * Update, which gives Transform whole 64-byte blocks and keeps the remainder in the object's
 * buffer. Final sends the padding and the length down the same path, reads the digest from the
 * state and resets the object for another message. The static helpers and FileMd5 each use an Md5
 * object of their own, so calls share no state.
 */
#include "base/md5.h"

#include <algorithm>
#include <cstring>

#include "platform/file_system.h"
#include "platform/text.h"

namespace base {
namespace {

constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                        14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        4,  11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must lie in 1..31, since a shift by 32 is undefined for a 32-bit value; the amounts in kS run
// from 4 to 23.
inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, buffer_{} {}

void Md5::Transform(const uint8_t block[64]) {
  uint32_t m[16];
  // Words are put together byte by byte, lowest byte first, so the result depends on neither the
  // host's byte order nor the block's alignment.
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // The 64 steps written out, four rounds of sixteen, so that the compiler
  // sees every message index and shift as a constant.
  const auto step = [&m](uint32_t& w, uint32_t x, uint32_t f, int i, int g) {
    w = x + Rotl(w + f + kT[i] + m[g], kS[i]);
  };
  // The target moves through a, d, c, b instead of the four values being shuffled after each step.
  // After four steps the roles are back where they began, which is why the loops advance by 4.
  for (int i = 0; i < 16; i += 4) {
    step(a, b, (b & c) | (~b & d), i, i);
    step(d, a, (a & b) | (~a & c), i + 1, i + 1);
    step(c, d, (d & a) | (~d & b), i + 2, i + 2);
    step(b, c, (c & d) | (~c & a), i + 3, i + 3);
  }
  for (int i = 16; i < 32; i += 4) {
    // The message index jumps in fives from here: i = 16 reads word 1 (81 % 16) and i = 17 reads
    // word 6 (86 % 16).
    step(a, b, (d & b) | (~d & c), i, (5 * i + 1) % 16);
    step(d, a, (c & a) | (~c & b), i + 1, (5 * (i + 1) + 1) % 16);
    step(c, d, (b & d) | (~b & a), i + 2, (5 * (i + 2) + 1) % 16);
    step(b, c, (a & c) | (~a & d), i + 3, (5 * (i + 3) + 1) % 16);
  }
  for (int i = 32; i < 48; i += 4) {
    step(a, b, b ^ c ^ d, i, (3 * i + 5) % 16);
    step(d, a, a ^ b ^ c, i + 1, (3 * (i + 1) + 5) % 16);
    step(c, d, d ^ a ^ b, i + 2, (3 * (i + 2) + 5) % 16);
    step(b, c, c ^ d ^ a, i + 3, (3 * (i + 3) + 5) % 16);
  }
  for (int i = 48; i < 64; i += 4) {
    step(a, b, c ^ (b | ~d), i, (7 * i) % 16);
    step(d, a, b ^ (a | ~c), i + 1, (7 * (i + 1)) % 16);
    step(c, d, a ^ (d | ~b), i + 2, (7 * (i + 2)) % 16);
    step(b, c, d ^ (c | ~a), i + 3, (7 * (i + 3)) % 16);
  }
  // The block's result is added to the earlier state, not stored over it, so each block depends on
  // all blocks before it and their order matters.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::Update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  length_ += n;
  if (buffered_ > 0) {
    // Tops up a partial block first. With 60 bytes buffered and 10 arriving, 4 complete the block
    // and the other 6 end up at the front of the buffer.
    const size_t take = std::min(n, 64 - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    // Still short of a block, so all the input has been taken and waits for the next call.
    if (buffered_ < 64) return;
    Transform(buffer_);
    buffered_ = 0;
  }
  while (n >= 64) {
    Transform(p);
    p += 64;
    n -= 64;
  }
  // Fewer than 64 bytes remain here, so they fit and the buffer is never left holding a full
  // block.
  std::memcpy(buffer_, p, n);
  buffered_ = n;
}

Md5::Digest Md5::Final() {
  // Taken before padding, because the Update calls below add to length_ as well.
  const uint64_t bits = length_ * 8;
  static const uint8_t kPad[64] = {0x80};
  // Pads until 56 bytes of a block are filled, leaving 8 for the length. At least the 0x80 byte is
  // added: 55 buffered bytes need 1 byte of padding, while 56 need 64 and spill into another
  // block.
  const size_t pad = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  Update(std::string_view(reinterpret_cast<const char*>(kPad), pad));
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (8 * i));
  // These 8 bytes complete the block, so Update transforms it before state_ is read below.
  Update(std::string_view(reinterpret_cast<const char*>(len), 8));
  Digest out{};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>(state_[i] >> (8 * k));
  }
  *this = Md5();
  return out;
}

void Md5::UpdateUtf16Le(std::u16string_view text) {
  char chunk[256];
  while (!text.empty()) {
    // Converts at most 128 code units at a time on the stack. Where the chunks are split does not
    // affect the digest, since Update carries partial blocks over.
    const size_t n = std::min(text.size(), sizeof(chunk) / 2);
    for (size_t i = 0; i < n; ++i) {
      chunk[2 * i] = static_cast<char>(text[i] & 0xFF);
      chunk[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    Update(std::string_view(chunk, 2 * n));
    text.remove_prefix(n);
  }
}

std::u16string Md5::FinalHex16() {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  const Digest d = Final();
  std::u16string out(32, u'0');
  for (size_t i = 0; i < d.size(); ++i) {
    out[2 * i] = kDigits[d[i] >> 4];
    out[2 * i + 1] = kDigits[d[i] & 0xF];
  }
  return out;
}

Md5::Digest Md5::Of(std::string_view bytes) {
  Md5 m;
  m.Update(bytes);
  return m.Final();
}

std::string Md5::ToHex(const Digest& d) {
  return text::BytesToHex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

std::string Md5::HexOf(std::string_view bytes) { return ToHex(Of(bytes)); }

std::u16string Md5::HexOf16(std::string_view bytes) { return text::FromAscii(HexOf(bytes)); }

bool FileMd5(const std::u16string& path, Md5::Digest& out, uint64_t max_bytes) {
  // With a limit set, a file already too large is turned down before its content is read; one of
  // exactly max_bytes passes.
  if (max_bytes != UINT64_MAX) {
    const auto size = platform::FileSize(path);
    if (!size || *size > max_bytes) return false;
  }
  Md5 md5;
  uint64_t total = 0;
  const bool read = platform::ReadFileInBlocks(path, 4096, [&](std::string_view block) {
    total += block.size();
    // Counts again while reading, as the file may have grown since its size was taken. Returning
    // false ends the read, and `out` stays untouched.
    if (total > max_bytes) return false;
    md5.Update(block);
    return true;
  });
  if (!read) return false;
  out = md5.Final();
  return true;
}

}  // namespace base
