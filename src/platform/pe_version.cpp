/*
 * Finds the fixed file version in the raw bytes of a PE file. The path runs from the DOS header to
 * the PE header, the resource entry of the data directories and the section table, then down three
 * resource levels to the version data, which is searched for its signature. Anything missing or
 * out of bounds on the way ends in nullopt.
 */
#include <algorithm>

#include "platform/image_file.h"

namespace platform {
namespace {

// Bounds-checked little-endian reads over the file's bytes.
class Bytes {
 public:
  explicit Bytes(std::string_view b) : b_(b) {}
  // Subtracting from the size, after checking the offset, avoids the overflow that off + n could
  // have.
  bool Has(uint64_t off, uint64_t n) const { return off <= b_.size() && n <= b_.size() - off; }
  uint16_t U16(uint64_t off) const {
    if (!Has(off, 2)) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(b_[off]) | static_cast<uint8_t>(b_[off + 1]) << 8);
  }
  // A read past the end gives 0, so callers check Has first wherever 0 would mislead.
  uint32_t U32(uint64_t off) const {
    if (!Has(off, 4)) return 0;
    return static_cast<uint32_t>(U16(off)) | static_cast<uint32_t>(U16(off + 2)) << 16;
  }

 private:
  std::string_view b_;
};

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;

}  // namespace

std::optional<uint64_t> PeFixedFileVersion(std::string_view pe) {
  const Bytes b(pe);
  if (!b.Has(0, 64) || b.U16(0) != 0x5A4D) return std::nullopt;  // "MZ"
  const uint64_t nt = b.U32(60);
  if (!b.Has(nt, 24) || b.U32(nt) != 0x00004550) return std::nullopt;  // "PE\0\0"
  const uint64_t file_header = nt + 4;
  const uint16_t sections = b.U16(file_header + 2);
  const uint16_t optional_size = b.U16(file_header + 16);
  const uint64_t optional = file_header + 20;
  const uint16_t magic = b.U16(optional);
  uint64_t directories;
  if (magic == 0x10B) {
    directories = optional + 96;
  } else if (magic == 0x20B) {
    directories = optional + 112;
  } else {
    return std::nullopt;
  }
  const uint64_t resource_dir = directories + 2 * 8;  // entry 2: resources
  // The optional header's stated size must cover this entry: 120 bytes for magic 0x10B, 136 for
  // 0x20B.
  if (resource_dir + 8 > optional + optional_size) return std::nullopt;
  const uint32_t resource_rva = b.U32(resource_dir);
  if (resource_rva == 0) return std::nullopt;

  // Relative virtual addresses to file offsets through the section table.
  const uint64_t section_table = optional + optional_size;
  // A section at address 0x1000 with raw offset 0x400 maps 0x1234 to 0x634. The result may still
  // lie past the end of the file, so users check it.
  auto to_offset = [&](uint32_t rva) -> std::optional<uint64_t> {
    for (uint32_t i = 0; i < sections; ++i) {
      const uint64_t s = section_table + 40ull * i;
      if (!b.Has(s, 40)) return std::nullopt;
      const uint32_t va = b.U32(s + 12);
      // Takes the larger of virtual and raw size, so an address within either extent is found.
      const uint32_t vsize = std::max(b.U32(s + 8), b.U32(s + 16));
      const uint32_t raw = b.U32(s + 20);
      if (rva >= va && rva - va < vsize) return static_cast<uint64_t>(raw) + (rva - va);
    }
    return std::nullopt;
  };
  const auto root = to_offset(resource_rva);
  if (!root) return std::nullopt;

  // Type, name and language level: take the first entry that matches the
  // type, then the first entry of each lower level.
  auto entry_of = [&](uint64_t dir, bool match_type) -> std::optional<uint32_t> {
    if (!b.Has(dir, 16)) return std::nullopt;
    const uint32_t count = static_cast<uint32_t>(b.U16(dir + 12)) + b.U16(dir + 14);
    // The cap bounds the work when a damaged directory claims a huge count.
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
      const uint64_t e = dir + 16 + 8ull * i;
      if (!b.Has(e, 8)) return std::nullopt;
      if (match_type && b.U32(e) != kRtVersion) continue;
      return b.U32(e + 4);
    }
    return std::nullopt;
  };
  uint64_t dir = *root;
  for (int level = 0; level < 3; ++level) {
    const auto target = entry_of(dir, level == 0);
    if (!target) return std::nullopt;
    const bool is_dir = (*target & 0x80000000u) != 0;
    // Directory offsets count from the resource root, not from the current directory; the top bit
    // only marks a subdirectory.
    const uint64_t next = *root + (*target & 0x7FFFFFFFu);
    if (level < 2) {
      if (!is_dir) return std::nullopt;
      dir = next;
    } else {
      if (is_dir || !b.Has(next, 16)) return std::nullopt;
      // Unlike the offsets above, the data entry holds a virtual address, so it goes through the
      // section table again.
      const auto data = to_offset(b.U32(next));
      const uint32_t size = b.U32(next + 4);
      if (!data || !b.Has(*data, size)) return std::nullopt;
      // VS_VERSIONINFO: the fixed part follows the key, aligned to 4 bytes;
      // find its signature within the resource.
      for (uint64_t off = *data; off + 52 <= *data + size; off += 4) {
        if (b.U32(off) == kFixedSignature) {
          return static_cast<uint64_t>(b.U32(off + 8)) << 32 | b.U32(off + 12);
        }
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace platform
