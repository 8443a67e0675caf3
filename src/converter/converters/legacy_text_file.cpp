#include "converter/converters/legacy_text_file.h"

#include "platform/file_system.h"
#include "platform/text.h"

std::optional<std::u16string> ReadLegacyTextFile(const std::u16string& path, LegacyTextEncoding encoding) {
  if (!platform::FileExists(path)) return std::nullopt;
  const auto size = platform::FileSize(path);
  if (!size) return std::nullopt;
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes || bytes->size() != *size) return std::nullopt;
  const size_t zero = bytes->find('\0');
  if (zero != std::string::npos) bytes->resize(zero);
  return encoding == LegacyTextEncoding::kUtf8 ? text::FromUtf8(*bytes) : text::FromSystemCodePage(*bytes);
}
