#include "bookmarks/sync/unique_position.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace Sync {
namespace {

int ByteAt(const std::string& s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

}  // namespace

int CUniquePosition::Compare(const CUniquePosition& other) const {
  const size_t n = std::max(bytes_.size(), other.bytes_.size());
  for (size_t i = 0; i < n; ++i) {
    const int a = ByteAt(bytes_, i);
    const int b = ByteAt(other.bytes_, i);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

CUniquePosition CUniquePosition::Between(const CUniquePosition& lo_in, const CUniquePosition& hi_in, int divisor) {
  const CUniquePosition* lo = &lo_in;
  const CUniquePosition* hi = &hi_in;
  const int order = lo->Compare(*hi);
  if (order == 0) return *lo;
  if (order > 0) std::swap(lo, hi);
  if (divisor < 1) divisor = 1;

  // Walk the common prefix; `carry` says that the bytes appended so far are
  // already below hi's, so hi's byte counts 256 more from here on.
  std::string out;
  bool carry = false;
  for (size_t i = 0;; ++i) {
    const int b = ByteAt(lo->bytes_, i);
    const int c = ByteAt(hi->bytes_, i) + (carry ? 256 : 0);
    if (b == c) {
      out.push_back(static_cast<char>(b));
      carry = false;
      continue;
    }
    if (c - b <= 1) {
      out.push_back(static_cast<char>(b));
      carry = true;
      continue;
    }
    int e = b + (c - b) / divisor;
    if (e == b) e = b + 1;
    if (e == c) e = c - 1;  // divisor 1 would land on hi itself; c - b >= 2 here
    if (e >= 256) {
      // The new byte overflows into the bytes already appended: add one to
      // them as to a number, carrying through 0xFF bytes. The first byte of
      // a carry chain lies below hi's byte there, so the carry stops inside.
      for (size_t k = out.size(); k-- > 0;) {
        const int v = static_cast<unsigned char>(out[k]) + 1;
        out[k] = static_cast<char>(v & 0xFF);
        if (v < 256) break;
      }
    }
    out.push_back(static_cast<char>(e & 0xFF));
    return CUniquePosition(std::move(out));
  }
}

CUniquePosition CUniquePosition::InitialPosition() { return Between(Min(), Max(), 256); }

CUniquePosition CUniquePosition::PositionBefore(const CUniquePosition& next) { return Between(Min(), next, 2); }

CUniquePosition CUniquePosition::PositionAfter(const CUniquePosition& prev) {
  if (prev.Compare(Max()) < 0) return Between(prev, Max(), 256);
  // At or past MAX (other writers store such positions) MAX is no upper
  // bound; the all-0xFF position one byte longer than `prev` lies above it.
  return Between(prev, CUniquePosition(std::string(prev.bytes_.size() + 1, '\xFF')), 256);
}

std::u16string CUniquePosition::ToHex() const { return text::BytesToHex16(bytes_); }

bool CUniquePosition::FromHex(std::u16string_view hex, CUniquePosition& out) {
  std::string bytes;
  if (!text::HexToBytes(hex, bytes)) return false;
  out.bytes_ = std::move(bytes);
  return true;
}

}  // namespace Sync
