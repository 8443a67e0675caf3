// The registry through the advapi32 functions.
//
// Every key is opened in the 32-bit view (KEY_WOW64_32KEY): the product is a
// 32-bit program, and the 64-bit build that runs the tests must see the same
// keys it sees (HKLM\Software is redirected to HKLM\Software\WOW6432Node in
// that view; HKCU\Software is shared by both views).
#include "platform/win32/win32_util.h"

#include <algorithm>
#include <vector>

#include "platform/registry.h"

namespace platform {
namespace {

using win32::FromWide;
using win32::ToWide;

constexpr REGSAM kView = KEY_WOW64_32KEY;
// The registry caps value data at 1 MB in practice; a value that keeps
// growing between the size query and the read is given up after a few tries.
constexpr int kReadAttempts = 8;

HKEY RootKey(RegRoot root) { return root == RegRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// "\\" separated, without empty components (RegOpenKeyExW refuses a leading
// separator and an empty key name).
std::wstring KeyPath(const std::u16string& path) {
  std::wstring p;
  for (char16_t c : path) {
    if (c == u'\\' && (p.empty() || p.back() == L'\\')) continue;
    p.push_back(static_cast<wchar_t>(c));
  }
  while (!p.empty() && p.back() == L'\\') p.pop_back();
  return p;
}

BYTE* Bytes(std::string& s) { return s.empty() ? nullptr : reinterpret_cast<BYTE*>(s.data()); }

class Win32RegistryKey final : public RegistryKey {
 public:
  Win32RegistryKey(HKEY key, bool writable) : key_(key), writable_(writable) {}
  ~Win32RegistryKey() override { ::RegCloseKey(key_); }

  std::optional<RegValue> QueryValue(const std::u16string& name) const override {
    const std::wstring n = ToWide(name);
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::string data;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
      data.resize(size);
      DWORD got = size;
      const LSTATUS r = ::RegQueryValueExW(key_, n.c_str(), nullptr, &type, Bytes(data), &got);
      if (r == ERROR_SUCCESS) {
        data.resize(got);
        return RegValue{name, static_cast<RegType>(type), std::move(data)};
      }
      if (r != ERROR_MORE_DATA) return std::nullopt;
      size = got;
    }
    return std::nullopt;
  }

  bool SetValue(const std::u16string& name, RegType type, const std::string& data) override {
    if (!writable_ || data.size() > MAXDWORD) return false;
    const std::wstring n = ToWide(name);
    return ::RegSetValueExW(key_, n.c_str(), 0, static_cast<DWORD>(type), reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }

  std::optional<RegValue> SetValueIfAbsent(const std::u16string& name, RegType type, const std::string& data) override {
    if (!writable_) return std::nullopt;
    // The registry has no create-if-absent for values: a mutex of the
    // user's session makes the look and the write one step for every
    // process of this system that goes through here.
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\QovaroBrowser.Registry.SetValueIfAbsent");
    if (!mutex) return std::nullopt;
    const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      ::CloseHandle(mutex);
      return std::nullopt;
    }
    std::optional<RegValue> out = QueryValue(name);
    if (!out && SetValue(name, type, data)) out = QueryValue(name);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return out;
  }

  bool DeleteValue(const std::u16string& name) override {
    return writable_ && ::RegDeleteValueW(key_, ToWide(name).c_str()) == ERROR_SUCCESS;
  }

  std::vector<RegValue> EnumValues() const override {
    std::vector<RegValue> out;
    DWORD max_name = 0;
    DWORD max_data = 0;
    if (!QueryLimits(nullptr, &max_name, &max_data)) return out;
    std::vector<wchar_t> name(max_name + 1);
    std::string data(max_data, '\0');
    for (DWORD index = 0;;) {
      DWORD name_len = static_cast<DWORD>(name.size());
      DWORD data_len = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LSTATUS r =
          ::RegEnumValueW(key_, index, name.data(), &name_len, nullptr, &type, Bytes(data), &data_len);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r == ERROR_MORE_DATA) {
        // The value changed since the limits were read: read them again.
        if (!QueryLimits(nullptr, &max_name, &max_data)) break;
        name.resize(std::max<size_t>(name.size(), max_name + 1));
        data.resize(std::max<size_t>(data.size(), max_data));
        continue;
      }
      if (r != ERROR_SUCCESS) break;
      out.push_back(RegValue{FromWide(std::wstring_view(name.data(), name_len)), static_cast<RegType>(type),
                             data.substr(0, data_len)});
      ++index;
    }
    return out;
  }

  std::vector<std::u16string> EnumSubKeys() const override {
    std::vector<std::u16string> out;
    DWORD max_name = 0;
    if (!QueryLimits(&max_name, nullptr, nullptr)) return out;
    std::vector<wchar_t> name(max_name + 1);
    for (DWORD index = 0;;) {
      DWORD name_len = static_cast<DWORD>(name.size());
      const LSTATUS r = ::RegEnumKeyExW(key_, index, name.data(), &name_len, nullptr, nullptr, nullptr, nullptr);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r == ERROR_MORE_DATA) {
        if (!QueryLimits(&max_name, nullptr, nullptr)) break;
        name.resize(std::max<size_t>(name.size(), max_name + 1));
        continue;
      }
      if (r != ERROR_SUCCESS) break;
      out.push_back(FromWide(std::wstring_view(name.data(), name_len)));
      ++index;
    }
    return out;
  }

 private:
  // Longest sub-key name, value name (characters) and value data (bytes).
  bool QueryLimits(DWORD* sub_key, DWORD* value_name, DWORD* value_data) const {
    return ::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, sub_key, nullptr, nullptr, value_name,
                              value_data, nullptr, nullptr) == ERROR_SUCCESS;
  }

  const HKEY key_;
  const bool writable_;
};

}  // namespace

std::unique_ptr<RegistryKey> OpenRegistryKey(RegRoot root, const std::u16string& path, RegAccess access) {
  const std::wstring p = KeyPath(path);
  if (p.empty()) return nullptr;
  REGSAM sam = kView;
  if (access != RegAccess::kWrite) sam |= KEY_READ;
  if (access != RegAccess::kRead) sam |= KEY_WRITE;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(RootKey(root), p.c_str(), 0, sam, &key) != ERROR_SUCCESS) return nullptr;
  return std::make_unique<Win32RegistryKey>(key, access != RegAccess::kRead);
}

std::unique_ptr<RegistryKey> CreateRegistryKey(RegRoot root, const std::u16string& path) {
  const std::wstring p = KeyPath(path);
  if (p.empty()) return nullptr;
  HKEY key = nullptr;
  if (::RegCreateKeyExW(RootKey(root), p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE | kView,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key, true);
}

bool RegistryFileDamaged(RegRoot /*root*/) { return false; }

uint64_t RegistryFileLoadsForTesting() { return 0; }

bool DeleteRegistryKey(RegRoot root, const std::u16string& path) {
  const std::wstring p = KeyPath(path);
  if (p.empty()) return false;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(RootKey(root), p.c_str(), 0,
                      DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | kView,
                      &key) != ERROR_SUCCESS) {
    return false;
  }
  // Everything below the key first, then the key itself.
  const bool emptied = ::RegDeleteTreeW(key, nullptr) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return emptied && ::RegDeleteKeyExW(RootKey(root), p.c_str(), kView, 0) == ERROR_SUCCESS;
}

}  // namespace platform
