#include "converter/converters/legacy_text_file.h"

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
  if (!platform::FileExists(path)) return std::nullopt;
  const auto size = platform::FileSize(path);
  if (!size) return std::nullopt;
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes || bytes->size() != *size) return std::nullopt;
  return bytes;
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
