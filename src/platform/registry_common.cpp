/*
 * Builds the typed reads and writes of a registry key on the virtual QueryValue and SetValue,
 * which carry raw bytes. QueryRegistryString goes from a full path to the root, opens the key for
 * reading and hands over to QueryString.
 */
#include <cstring>

#include "platform/registry.h"
#include "platform/text.h"

namespace platform {

std::u16string RegValue::AsString() const {
  std::u16string s = text::FromUtf16LeBytes(data);
  while (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

bool RegistryKey::QueryDwordRaw(const std::u16string& name, uint32_t& out) const {
  const auto v = QueryValue(name);
  if (!v || v->data.size() > 4) return false;
  // Starting from zero defines the bytes a short value does not fill; an empty value reads as 0.
  uint32_t value = 0;
  std::memcpy(&value, v->data.data(), v->data.size());
  out = value;
  return true;
}

bool RegistryKey::QueryString(const std::u16string& name, std::u16string& out) const {
  const auto v = QueryValue(name);
  if (!v || (v->type != RegType::kString && v->type != RegType::kExpandString)) return false;
  out = v->AsString();
  return true;
}

bool RegistryKey::SetString(const std::u16string& name, const std::u16string& value) {
  std::string data = text::ToUtf16LeBytes(value);
  // Two zero bytes make one UTF-16 terminator, which AsString strips again.
  data.append(2, '\0');
  return SetValue(name, RegType::kString, data);
}

bool RegistryKey::SetDword(const std::u16string& name, uint32_t value) {
  std::string data(4, '\0');
  // Lowest byte first, whatever the host's order: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return SetValue(name, RegType::kDword, data);
}

bool QueryRegistryString(const std::u16string& full_path, const std::u16string& name, std::u16string& out) {
  static const struct {
    const char16_t* prefix;
    RegRoot root;
  } kRoots[] = {{u"HKEY_LOCAL_MACHINE\\", RegRoot::kLocalMachine},
                {u"HKEY_CURRENT_USER\\", RegRoot::kCurrentUser},
                {u"HKLM\\", RegRoot::kLocalMachine},
                {u"HKCU\\", RegRoot::kCurrentUser}};
  for (const auto& r : kRoots) {
    const std::u16string_view prefix(r.prefix);
    if (text::StartsWithNoCase(full_path, prefix)) {
      // The prefix includes its backslash, so the rest is the path below the root, and a bare
      // "HKCU" matches no entry.
      const auto key = OpenRegistryKey(r.root, full_path.substr(prefix.size()), RegAccess::kRead);
      return key && key->QueryString(name, out);
    }
  }
  return false;
}

}  // namespace platform
