/*
 * Reads the values of one current-user registry key as texts, creating the key when it is missing,
 * so reading can itself change the registry.
 */
#include "converter/converters/legacy_registry.h"

#include "platform/registry.h"
#include "platform/text.h"

std::optional<std::vector<LegacyRegistryText>> ReadLegacyRegistryTexts(const std::u16string& path, bool* created) {
  auto key = platform::OpenRegistryKey(platform::RegRoot::kCurrentUser, path, platform::RegAccess::kReadWrite);
  // Set from the failed open, so it is true even when the creation below fails.
  if (created) *created = !key;
  if (!key) key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, path);
  if (!key) return std::nullopt;
  std::vector<LegacyRegistryText> out;
  for (const auto& value : key->EnumValues()) {
    std::u16string data = text::FromUtf16LeBytes(value.data);
    const size_t nul = data.find(u'\0');
    if (nul != std::u16string::npos) data.resize(nul);
    out.push_back({value.name, std::move(data)});
  }
  return out;
}
