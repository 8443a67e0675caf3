#include "converter/converters/legacy_text_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/text.h"

namespace {

enum class Bom { kNone, kUtf8, kUtf16Le, kUtf16Be };

Bom TakeBom(std::string& bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
    return Bom::kUtf8;
  }
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.erase(0, 2);
    return Bom::kUtf16Le;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    bytes.erase(0, 2);
    return Bom::kUtf16Be;
  }
  return Bom::kNone;
}

std::u16string FromUtf16(std::string& bytes, Bom bom) {
  if (bom == Bom::kUtf16Be) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  }
  return text::FromUtf16LeBytes(bytes);  // a trailing odd byte is left out
}

std::optional<std::string> ReadComplete(const std::u16string& path) {
  // Only a regular file, and only as much as its size said: a pipe or a
  // device in a legacy file's place is no legacy file.
  return platform::ReadRegularFile(path);
}

}  // namespace

std::optional<std::u16string> ReadLegacyTextFile(const std::u16string& path, LegacyTextEncoding encoding) {
  auto bytes = ReadComplete(path);
  if (!bytes) return std::nullopt;
  const Bom bom = TakeBom(*bytes);
  if (bom == Bom::kUtf16Le || bom == Bom::kUtf16Be) return FromUtf16(*bytes, bom);
  if (bom == Bom::kUtf8 || encoding == LegacyTextEncoding::kUtf8) return text::FromUtf8(*bytes);
  return text::FromSystemCodePage(*bytes);
}

std::optional<std::string> ReadLegacyUtf8File(const std::u16string& path) {
  auto bytes = ReadComplete(path);
  if (!bytes) return std::nullopt;
  const Bom bom = TakeBom(*bytes);
  if (bom == Bom::kUtf16Le || bom == Bom::kUtf16Be) return text::ToUtf8(FromUtf16(*bytes, bom));
  return bytes;
}

bool ForEachLegacyUtf8Part(const std::u16string& path, size_t part_bytes,
                           const std::function<bool(std::string_view)>& part) {
  if (!platform::FileExists(path)) return false;
  const auto size = platform::FileSize(path);
  if (!size) return false;
  part_bytes = std::max<size_t>(part_bytes, 4);
  Bom bom = Bom::kNone;
  bool first = true;
  std::string carry;  // UTF-16 bytes not yet converted: an odd byte, a lone high surrogate
  for (uint64_t offset = 0; offset < *size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(part_bytes, *size - offset));
    auto bytes = platform::ReadFilePart(path, offset, want);
    if (!bytes || bytes->size() != want) return false;
    offset += want;
    const bool last = offset == *size;
    if (first) {
      bom = TakeBom(*bytes);
      first = false;
    }
    if (bom != Bom::kUtf16Le && bom != Bom::kUtf16Be) {
      if (!part(*bytes)) return true;
      continue;
    }
    carry += *bytes;
    size_t usable = carry.size() & ~size_t{1};
    if (!last && usable >= 2) {
      // A high surrogate at the end waits for its partner in the next part.
      const auto hi = static_cast<unsigned char>(carry[usable - (bom == Bom::kUtf16Le ? 1 : 2)]);
      if (hi >= 0xD8 && hi <= 0xDB) usable -= 2;
    }
    std::string units = last ? std::move(carry) : carry.substr(0, usable);
    carry = last ? std::string() : carry.substr(usable);
    if (!part(text::ToUtf8(FromUtf16(units, bom)))) return true;
  }
  return true;
}
