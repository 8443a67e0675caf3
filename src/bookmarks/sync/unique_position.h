// CUniquePosition: the sortable byte-string key that orders siblings without
// renumbering them.
//
// Guarantees:
// - Order: byte by byte over the longer length, a missing byte counting as
//   0, so trailing zero bytes do not matter ([0x01] equals [0x01, 0x00]).
// - Density: Between(lo, hi) lies strictly between any two positions that
//   differ, so a new sibling always fits between two others.
// - MIN = [0x00] and MAX = [0xFF] bound every position the factories below
//   make from positions inside those bounds. Other writers store positions
//   at or past MAX; PositionAfter of such a one is a longer position after
//   it, never the same one.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace Sync {

class CUniquePosition {
 public:
  CUniquePosition() = default;
  explicit CUniquePosition(std::string bytes) : bytes_(std::move(bytes)) {}

  static CUniquePosition Min() { return CUniquePosition(std::string(1, '\x00')); }
  static CUniquePosition Max() { return CUniquePosition(std::string(1, '\xFF')); }

  // A position strictly between `lo` and `hi` (swapped first when lo > hi);
  // a copy of `lo` when the two compare equal. `divisor` (>= 1) chooses how
  // far from `lo` it lands: 2 halves the gap, 256 stays right after `lo`.
  static CUniquePosition Between(const CUniquePosition& lo, const CUniquePosition& hi, int divisor);
  // Between(MIN, MAX, 256): [0x01].
  static CUniquePosition InitialPosition();
  // Between(MIN, next, 2).
  static CUniquePosition PositionBefore(const CUniquePosition& next);
  // Between(prev, MAX, 256): [0x05] -> [0x06], [0xFE] -> [0xFE, 0x01]. At or
  // past MAX the bound is the all-0xFF position one byte longer than prev:
  // [0xFF] -> [0xFF, 0x01], [0xFF, 0x05] -> [0xFF, 0x06].
  static CUniquePosition PositionAfter(const CUniquePosition& prev);

  const std::string& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }

  // Two hexadecimal digits per byte (lower case); FromHex accepts either
  // case and fails on an odd length or a non-hexadecimal character.
  std::u16string ToHex() const;
  static bool FromHex(std::u16string_view hex, CUniquePosition& out);

  // <0, 0, >0 in the order described above.
  int Compare(const CUniquePosition& other) const;
  friend bool operator==(const CUniquePosition& a, const CUniquePosition& b) { return a.Compare(b) == 0; }
  friend std::strong_ordering operator<=>(const CUniquePosition& a, const CUniquePosition& b) {
    return a.Compare(b) <=> 0;
  }

 private:
  std::string bytes_;
};

}  // namespace Sync
