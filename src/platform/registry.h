// The Windows registry under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
//
// POSIX backend: each root is a file below <environment root>/registry,
// rewritten atomically under a file lock on every change; the command-line
// tool `qvenv reg` reads and writes it. Key and value names are compared
// without regard to case. On POSIX values enumerate in the order they were
// first created and sub-keys in case-insensitive name order; Windows gives
// no order guarantee (Wine sorts by name). The Win32 backend always uses the
// 32-bit view of the registry, as the 32-bit product sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegRoot { kCurrentUser, kLocalMachine };

enum class RegType : uint32_t {
  kNone = 0,
  kString = 1,        // REG_SZ
  kExpandString = 2,  // REG_EXPAND_SZ
  kBinary = 3,        // REG_BINARY
  kDword = 4,         // REG_DWORD
  kMultiString = 7,   // REG_MULTI_SZ
  kQword = 11,        // REG_QWORD
};

enum class RegAccess { kRead, kWrite, kReadWrite };

struct RegValue {
  std::u16string name;  // empty for the key's default value
  RegType type = RegType::kNone;
  std::string data;  // raw bytes; texts as UTF-16LE with a terminating zero

  // The value as a text (string types), without the terminating zero.
  std::u16string AsString() const;
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  virtual std::optional<RegValue> QueryValue(const std::u16string& name) const = 0;
  virtual bool SetValue(const std::u16string& name, RegType type, const std::string& data) = 0;
  // Stores the value only when the key holds none of that name yet, in one
  // step that no other thread or process can split. The value the key holds
  // afterwards: this one, or the one another writer stored first. nullopt
  // when nothing could be read or written.
  virtual std::optional<RegValue> SetValueIfAbsent(const std::u16string& name, RegType type,
                                                   const std::string& data) = 0;
  virtual bool DeleteValue(const std::u16string& name) = 0;
  virtual std::vector<RegValue> EnumValues() const = 0;
  virtual std::vector<std::u16string> EnumSubKeys() const = 0;

  // Reads a 32-bit number into a 4-byte buffer as RegQueryValueEx does:
  // the type is not checked, a value longer than 4 bytes fails.
  bool QueryDwordRaw(const std::u16string& name, uint32_t& out) const;
  // A string or expandable string value.
  bool QueryString(const std::u16string& name, std::u16string& out) const;
  bool SetString(const std::u16string& name, const std::u16string& value);
  bool SetDword(const std::u16string& name, uint32_t value);

 protected:
  RegistryKey() = default;
};

// Null when the key does not exist or cannot be opened with that access.
std::unique_ptr<RegistryKey> OpenRegistryKey(RegRoot root, const std::u16string& path, RegAccess access);
// Opens the key, creating it and its parents when missing.
std::unique_ptr<RegistryKey> CreateRegistryKey(RegRoot root, const std::u16string& path);
// Deletes a key with all its sub-keys and values.
bool DeleteRegistryKey(RegRoot root, const std::u16string& path);

// True when the registry of `root` exists but cannot be read (POSIX: its file
// does not parse; a copy is kept beside it as "<file>.damaged" and every
// access fails until it is mended). Always false on Windows.
bool RegistryFileDamaged(RegRoot root);

// How many times this process read and parsed a registry file (POSIX; each
// file is parsed once and kept until it changes on disk). Always 0 on
// Windows. For tests.
uint64_t RegistryFileLoadsForTesting();

// Register::QueryKeyValue: `full_path` begins with the root's name
// ("HKEY_LOCAL_MACHINE\\..." or "HKEY_CURRENT_USER\\..."); reads a string value.
bool QueryRegistryString(const std::u16string& full_path, const std::u16string& name, std::u16string& out);

}  // namespace platform
