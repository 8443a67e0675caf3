/*
 * Expands a MARS key into 40 subkeys and uses them to encipher or decipher 16-byte blocks. A block
 * becomes four words, has four subkeys added, passes through eight unkeyed mixing rounds, sixteen
 * keyed rounds and eight more mixing rounds, and has the last four subkeys subtracted. Decryption
 * walks the same steps backwards with opposite operations, so a change to one direction needs its
 * mirror in the other. The block methods only read the subkeys.
 */
#include "converter/records/mars_cipher.h"

#include <bit>

namespace mars {
namespace {

constexpr const uint32_t* kS0 = kSBox;
constexpr const uint32_t* kS1 = kSBox + 256;

// Bytes 01 02 03 04 give 0x04030201 on any host; widening before the shift keeps a top byte of
// 0x80 or more out of an int's sign bit.
uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Byte(uint32_t v, int n) { return (v >> (8 * n)) & 0xff; }

// The mask of the bits of `w` that lie inside a run of at least ten equal
// bits, leaving out each run's two end bits and bits 0, 1 and 31.
uint32_t LongRunMask(uint32_t w) {
  const uint32_t equal_next = ~(w ^ (w >> 1)) & 0x7fffffffu;  // bit l: w[l] == w[l+1]
  uint32_t run_start = equal_next;                            // bit l: w[l..l+9] all equal
  // Nine equal neighbour pairs in a row make ten equal bits; each start is then spread over its
  // ten bits. For w = 0x00000fff the runs are bits 0-11 and 12-31, and the result is 0x7fffe7fc.
  for (int s = 1; s <= 8; ++s) run_start &= equal_next >> s;
  uint32_t in_run = 0;
  for (int s = 0; s <= 9; ++s) in_run |= run_start << s;
  return in_run & equal_next & (equal_next << 1) & 0x7ffffffcu;
}

struct EOut {
  uint32_t l, m, r;
};

EOut E(uint32_t in, uint32_t key1, uint32_t key2) {
  uint32_t m = in + key1;
  uint32_t r = std::rotl(in, 13) * key2;
  uint32_t l = kSBox[m & 511];
  r = std::rotl(r, 5);
  m = std::rotl(m, static_cast<int>(r & 31));
  l ^= r;
  r = std::rotl(r, 5);
  l ^= r;
  l = std::rotl(l, static_cast<int>(r & 31));
  return {l, m, r};
}

// (d0, d1, d2, d3) <- (d1, d2, d3, d0)
void RotateWordsLeft(uint32_t d[4]) {
  const uint32_t t = d[0];
  d[0] = d[1];
  d[1] = d[2];
  d[2] = d[3];
  d[3] = t;
}

void RotateWordsRight(uint32_t d[4]) {
  const uint32_t t = d[3];
  d[3] = d[2];
  d[2] = d[1];
  d[1] = d[0];
  d[0] = t;
}

}  // namespace

std::optional<KeySchedule> KeySchedule::Create(std::string_view key) {
  if (key.size() < kMinKeyBytes || key.size() > kMaxKeyBytes || key.size() % 4 != 0) return std::nullopt;
  const size_t n = key.size() / 4;
  uint32_t t[15] = {};
  for (size_t i = 0; i < n; ++i) t[i] = Load32(reinterpret_cast<const uint8_t*>(key.data()) + 4 * i);
  // The word count follows the key words and the rest stays zero. A 56-byte key gives n = 14, the
  // last slot of t, so a longer maximum would need a larger array.
  t[n] = static_cast<uint32_t>(n);

  KeySchedule schedule;
  auto& k = schedule.k_;
  for (uint32_t j = 0; j < 4; ++j) {
    // Works in place, so later words mix in ones already updated: i = 2 reads the new t[0]. t also
    // carries over from one group of ten subkeys to the next.
    for (uint32_t i = 0; i < 15; ++i) t[i] ^= std::rotl(t[(i + 8) % 15] ^ t[(i + 13) % 15], 3) ^ (4 * i + j);
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 15; ++i) t[i] = std::rotl(t[i] + kSBox[t[(i + 14) % 15] & 511], 9);
    }
    for (int i = 0; i < 10; ++i) k[10 * j + i] = t[(4 * i) % 15];
  }
  // The multiplication subkeys must not hold long runs of equal bits.
  for (int i = 5; i <= 35; i += 2) {
    // Sets the low two bits, which LongRunMask leaves out, so the multiplier stays odd. The
    // original two bits still pick the table entry below.
    const uint32_t w = k[i] | 3;
    const uint32_t p = std::rotl(kSBox[265 + (k[i] & 3)], static_cast<int>(k[i - 1] & 31));
    k[i] = w ^ (p & LongRunMask(w));
  }
  return schedule;
}

void KeySchedule::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  uint32_t d[4];
  for (int i = 0; i < 4; ++i) d[i] = Load32(in + 4 * i) + k_[i];

  for (int i = 0; i < 8; ++i) {  // forward mixing
    d[1] ^= kS0[Byte(d[0], 0)];
    d[1] += kS1[Byte(d[0], 1)];
    d[2] += kS0[Byte(d[0], 2)];
    d[3] ^= kS1[Byte(d[0], 3)];
    d[0] = std::rotr(d[0], 24);
    if (i == 0 || i == 4) d[0] += d[3];
    if (i == 1 || i == 5) d[0] += d[1];
    // Eight rounds turn the four words twice, so each is back in its own slot when the phase ends.
    RotateWordsLeft(d);
  }

  for (int i = 0; i < 16; ++i) {  // keyed core
    const EOut e = E(d[0], k_[2 * i + 4], k_[2 * i + 5]);
    d[0] = std::rotl(d[0], 13);
    d[2] += e.m;
    if (i < 8) {
      d[1] += e.l;
      d[3] ^= e.r;
    } else {
      d[3] += e.l;
      d[1] ^= e.r;
    }
    RotateWordsLeft(d);
  }

  for (int i = 0; i < 8; ++i) {  // backwards mixing
    if (i == 2 || i == 6) d[0] -= d[3];
    if (i == 3 || i == 7) d[0] -= d[1];
    d[1] ^= kS1[Byte(d[0], 0)];
    d[2] -= kS0[Byte(d[0], 3)];
    d[3] -= kS1[Byte(d[0], 2)];
    d[3] ^= kS0[Byte(d[0], 1)];
    d[0] = std::rotl(d[0], 24);
    RotateWordsLeft(d);
  }

  for (int i = 0; i < 4; ++i) Store32(d[i] - k_[36 + i], out + 4 * i);
}

void KeySchedule::DecryptBlock(const uint8_t* in, uint8_t* out) const {
  uint32_t d[4];
  for (int i = 0; i < 4; ++i) d[i] = Load32(in + 4 * i) + k_[36 + i];

  for (int i = 7; i >= 0; --i) {  // undo the backwards mixing
    RotateWordsRight(d);
    d[0] = std::rotr(d[0], 24);
    // The XOR comes off d[3] before the subtraction is undone, the reverse of encryption; the two
    // do not commute.
    d[3] ^= kS0[Byte(d[0], 1)];
    d[3] += kS1[Byte(d[0], 2)];
    d[2] += kS0[Byte(d[0], 3)];
    d[1] ^= kS1[Byte(d[0], 0)];
    if (i == 2 || i == 6) d[0] += d[3];
    if (i == 3 || i == 7) d[0] += d[1];
  }

  for (int i = 15; i >= 0; --i) {  // undo the keyed core
    RotateWordsRight(d);
    // Restores the input E had in encryption, so E is recomputed, never inverted.
    d[0] = std::rotr(d[0], 13);
    const EOut e = E(d[0], k_[2 * i + 4], k_[2 * i + 5]);
    d[2] -= e.m;
    if (i < 8) {
      d[1] -= e.l;
      d[3] ^= e.r;
    } else {
      d[3] -= e.l;
      d[1] ^= e.r;
    }
  }

  for (int i = 7; i >= 0; --i) {  // undo the forward mixing
    RotateWordsRight(d);
    // Must precede the table steps, while d[3] and d[1] still hold the values that were added.
    if (i == 0 || i == 4) d[0] -= d[3];
    if (i == 1 || i == 5) d[0] -= d[1];
    d[0] = std::rotl(d[0], 24);
    d[3] ^= kS1[Byte(d[0], 3)];
    d[2] -= kS0[Byte(d[0], 2)];
    d[1] -= kS1[Byte(d[0], 1)];
    d[1] ^= kS0[Byte(d[0], 0)];
  }

  for (int i = 0; i < 4; ++i) Store32(d[i] - k_[i], out + 4 * i);
}

void KeySchedule::EncryptEcb(uint8_t* data, size_t length) const {
  for (size_t off = 0; off + kBlockSize <= length; off += kBlockSize) EncryptBlock(data + off, data + off);
}

// With length 40 this handles offsets 0 and 16. Working in place relies on DecryptBlock loading
// all four words before it stores any.
void KeySchedule::DecryptEcb(uint8_t* data, size_t length) const {
  for (size_t off = 0; off + kBlockSize <= length; off += kBlockSize) DecryptBlock(data + off, data + off);
}

}  // namespace mars
