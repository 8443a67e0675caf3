// The legacy browser's registry values under the current user, as texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct LegacyRegistryText {
  std::u16string name;
  std::u16string text;
};

// Opens the key `path` under the current user with read and write access,
// creating it empty when it is missing, and reads every value in the
// registry's order. Each value's data is taken as UTF-16 text up to its first
// NUL, whatever its registry type. Values are read whole however long they are:
// a text cut at a buffer's end could turn a JSON object into a different one.
// nullopt when the key can neither be opened nor created. `created` (when
// given) tells whether the key was missing and had to be created.
std::optional<std::vector<LegacyRegistryText>> ReadLegacyRegistryTexts(const std::u16string& path,
                                                                       bool* created = nullptr);
