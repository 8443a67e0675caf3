// qvenv: looks at and changes the emulated Windows environment of the POSIX
// build (registry, special folders, file attributes, database passwords).
//
//   qvenv root
//   qvenv folder appdata|localappdata|temp|favorites|downloads|desktop
//   qvenv reg get    HKCU|HKLM  KEY  [NAME]      (no NAME: the default value)
//   qvenv reg set    HKCU|HKLM  KEY  NAME  TYPE  VALUE
//                    TYPE: sz, expand_sz, dword (decimal or 0x..), qword, binary (hex)
//   qvenv reg list   HKCU|HKLM  KEY
//   qvenv reg delete HKCU|HKLM  KEY  [NAME]     (no NAME: the key and all below it)
//   qvenv attrib PATH [+h|-h|+s|-s ...]
//   qvenv dbpassword PATH                        (prints the database's password)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "base/db_password.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

using platform::RegRoot;
using platform::RegType;

// Returns exit code 2, so that a caller can tell a wrong command line from a failed operation, for
// which Fail returns 1.
int Usage() {
  std::cerr << "usage: qvenv root | folder NAME | reg get|set|list|delete ... | attrib PATH [+h -h +s -s] | "
               "dbpassword PATH\n";
  return 2;
}

// Matches the two spellings of each root exactly. root is written only on success: Reg declares it
// without a value and leaves on a false result before reading it.
bool ParseRoot(const std::string& s, RegRoot& root) {
  if (s == "HKCU" || s == "HKEY_CURRENT_USER") root = RegRoot::kCurrentUser;
  else if (s == "HKLM" || s == "HKEY_LOCAL_MACHINE") root = RegRoot::kLocalMachine;
  else return false;
  return true;
}

// Apart from multi_sz and the numbered fallback, these are the words that reg set accepts as TYPE,
// so the two lists have to change together.
std::string TypeName(RegType t) {
  switch (t) {
    case RegType::kString: return "sz";
    case RegType::kExpandString: return "expand_sz";
    case RegType::kBinary: return "binary";
    case RegType::kDword: return "dword";
    case RegType::kQword: return "qword";
    case RegType::kMultiString: return "multi_sz";
    default: return "type" + std::to_string(static_cast<uint32_t>(t));
  }
}

std::string Show(const platform::RegValue& v) {
  switch (v.type) {
    case RegType::kString:
    case RegType::kExpandString: return text::ToUtf8(v.AsString());
    case RegType::kDword:
    case RegType::kQword:
      // Numbers lie least significant byte first: the bytes 10 27 00 00 give 0x2710, printed as
      // 10000. Data of another length, empty data included, is no such number and falls through to
      // hex.
      if (v.data.size() == 4 || v.data.size() == 8) {
        uint64_t n = 0;
        for (size_t i = 0; i < v.data.size(); ++i) n |= uint64_t{static_cast<unsigned char>(v.data[i])} << (8 * i);
        return std::to_string(n);
      }
      [[fallthrough]];
    default: return text::BytesToHex(v.data);
  }
}

int Fail(const std::string& why) {
  std::cerr << "qvenv: " << why << "\n";
  return 1;
}

// Why a registry access failed, as far as can be told.
int RegFail(RegRoot root, const std::string& what) {
  // Asked only after an access has failed: a file that does not parse would otherwise be reported
  // as a plain missing key or value.
  if (platform::RegistryFileDamaged(root)) {
    return Fail(what + ": the registry file does not parse (a copy is kept beside it as .damaged); mend or remove it");
  }
  return Fail(what);
}

// A decimal or 0x-hexadecimal number without sign that fits `bits` bits.
bool ParseUnsigned(const std::string& s, int bits, uint64_t& out) {
  // Needs a digit after the prefix: a bare 0x has size 2, is taken as decimal and fails at the x.
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const std::string digits = hex ? s.substr(2) : s;
  if (digits.empty()) return false;
  uint64_t n = 0;
  const uint64_t base = hex ? 16 : 10;
  const uint64_t max = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  for (char c : digits) {
    uint64_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint64_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint64_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint64_t>(c - 'A' + 10);
    else return false;
    // Tests before multiplying, so n never wraps. For 32 bits, 4294967296 reaches n = 429496729
    // with d = 6; (4294967295 - 6) / 10 is 429496728, so it is refused, while a last digit of 5
    // gives 429496729 and passes.
    if (n > (max - d) / base) return false;
    n = n * base + d;
  }
  out = n;
  return true;
}

// The key that holds the database secret; deleting it (or a key above it)
// would make every encrypted store unreadable for good.
constexpr char16_t kSecretKey[] = u"software\\qovaro\\qovarobrowser\\security";
constexpr char16_t kSecretValue[] = u"db_secret";

// Brings a key to the spelling of kSecretKey, which has to be written in this form itself:
// backslashes only, no leading, doubled or trailing ones, lower case. /Software//Foo/ becomes
// software\foo. The result serves comparison alone; the registry calls get the key as typed.
std::u16string NormalizedKey(const std::u16string& key) {
  std::u16string p;
  for (char16_t c : key) {
    if (c == u'/') c = u'\\';
    if (c == u'\\' && (p.empty() || p.back() == u'\\')) continue;
    p.push_back(c);
  }
  while (!p.empty() && p.back() == u'\\') p.pop_back();
  return text::ToLower(p);
}

bool HoldsSecret(RegRoot root, const std::u16string& key) {
  if (root != RegRoot::kCurrentUser) return false;
  const std::u16string k = NormalizedKey(key);
  const std::u16string_view secret_key(kSecretKey);
  // A prefix counts only when it ends at a separator. software has 8 characters and secret_key[8]
  // is a backslash, so it lies above the secret; soft also matches as text, but the next character
  // is w. A key longer than secret_key fails the substr comparison first, which keeps the index in
  // range.
  if (k != secret_key && !(secret_key.substr(0, k.size()) == k && secret_key[k.size()] == u'\\')) return false;
  // While no secret is stored there is nothing to lose, and the deletion may go ahead.
  const auto sk = platform::OpenRegistryKey(root, kSecretKey, platform::RegAccess::kRead);
  return sk && sk->QueryValue(kSecretValue).has_value();
}

// Runs one reg command: a[1] is the verb, a[2] the root, a[3] the key and a[4], where given, the
// value name. Each known verb returns from its own block; an unknown one ends in Usage.
int Reg(const std::vector<std::string>& a) {
  if (a.size() < 4) return Usage();
  RegRoot root;
  if (!ParseRoot(a[2], root)) return Fail("unknown root \"" + a[2] + "\" (HKCU or HKLM)");
  const std::u16string key = text::FromUtf8(a[3]);
  const std::string& verb = a[1];
  if (verb == "get") {
    const auto k = platform::OpenRegistryKey(root, key, platform::RegAccess::kRead);
    if (!k) return RegFail(root, "no key " + a[3]);
    // Without a NAME the query uses the empty name, which stands for the default value; list shows
    // such a value as (default).
    const auto v = k->QueryValue(a.size() > 4 ? text::FromUtf8(a[4]) : u"");
    if (!v) return RegFail(root, "no value " + (a.size() > 4 ? a[4] : std::string("(default)")) + " in " + a[3]);
    std::cout << Show(*v) << "\n";
    return 0;
  }
  if (verb == "list") {
    const auto k = platform::OpenRegistryKey(root, key, platform::RegAccess::kRead);
    if (!k) return RegFail(root, "no key " + a[3]);
    for (const auto& sub : k->EnumSubKeys()) std::cout << "[" << text::ToUtf8(sub) << "]\n";
    for (const auto& v : k->EnumValues()) {
      std::cout << (v.name.empty() ? "(default)" : text::ToUtf8(v.name)) << " " << TypeName(v.type) << " " << Show(v)
                << "\n";
    }
    return 0;
  }
  if (verb == "set") {
    if (a.size() != 7) return Usage();
    const std::u16string name = text::FromUtf8(a[4]);
    const std::string& type = a[5];
    const std::string& value = a[6];
    RegType reg_type;
    std::string data;
    if (type == "sz" || type == "expand_sz") {
      // Registry strings are UTF-16LE with the terminator counted in the data, hence the two zero
      // bytes: A becomes 41 00 00 00.
      data = text::ToUtf16LeBytes(text::FromUtf8(value));
      data.append(2, '\0');
      reg_type = type == "sz" ? RegType::kString : RegType::kExpandString;
    } else if (type == "dword" || type == "qword") {
      const int bits = type == "dword" ? 32 : 64;
      uint64_t n = 0;
      if (!ParseUnsigned(value, bits, n)) {
        return Fail("\"" + value + "\" is no " + type + ": a decimal or 0x number from 0 to " +
                    (bits == 32 ? std::string("4294967295") : std::string("18446744073709551615")));
      }
      data.assign(bits / 8, '\0');
      // The reverse of the loop in Show: the dword 258 (0x102) is stored as 02 01 00 00.
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
      reg_type = type == "dword" ? RegType::kDword : RegType::kQword;
    } else if (type == "binary") {
      if (!text::HexToBytes(text::FromUtf8(value), data)) return Fail("\"" + value + "\" is no even-length hex text");
      reg_type = RegType::kBinary;
    } else {
      return Fail("unknown type \"" + type + "\" (sz, expand_sz, dword, qword, binary)");
    }
    // The key is created only after type and value have been accepted, so a mistyped command
    // leaves no empty key behind.
    auto k = platform::CreateRegistryKey(root, key);
    if (!k) return RegFail(root, "cannot create key " + a[3]);
    return k->SetValue(name, reg_type, data) ? 0 : RegFail(root, "cannot write " + a[4]);
  }
  if (verb == "delete") {
    if (a.size() > 4) {
      // HoldsSecret is also true for keys above the secret's, whose own values may go, so key and
      // value name must both match before the deletion is refused.
      if (HoldsSecret(root, key) && text::EqualsNoCase(NormalizedKey(key), kSecretKey) &&
          text::EqualsNoCase(text::FromUtf8(a[4]), kSecretValue)) {
        return Fail("refusing to delete the database secret: every encrypted store would be lost");
      }
      auto k = platform::OpenRegistryKey(root, key, platform::RegAccess::kWrite);
      if (!k) return RegFail(root, "no key " + a[3]);
      return k->DeleteValue(text::FromUtf8(a[4])) ? 0 : RegFail(root, "no value " + a[4] + " in " + a[3]);
    }
    // Deleting a key takes everything below it, so a key above the secret is refused just as the
    // secret's own key is.
    if (HoldsSecret(root, key)) {
      return Fail("refusing to delete " + a[3] + ": it holds the database secret, and every encrypted store would "
                  "be lost");
    }
    return platform::DeleteRegistryKey(root, key) ? 0 : RegFail(root, "no key " + a[3]);
  }
  return Usage();
}

int Folder(const std::string& name) {
  using platform::KnownFolder;
  KnownFolder f;
  if (name == "appdata") f = KnownFolder::kRoamingAppData;
  else if (name == "localappdata") f = KnownFolder::kLocalAppData;
  else if (name == "temp") f = KnownFolder::kTemp;
  else if (name == "favorites") f = KnownFolder::kFavorites;
  else if (name == "downloads") f = KnownFolder::kDownloads;
  else if (name == "desktop") f = KnownFolder::kDesktop;
  else return Usage();
  std::u16string path;
  // A known name without a folder is a failure (exit code 1); an unknown name has already left
  // through Usage, before f is read.
  if (!platform::GetKnownFolder(f, path)) return Fail("the folder " + name + " cannot be found");
  std::cout << text::ToUtf8(path) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return Usage();
  if (a[0] == "root") {
    std::cout << text::ToUtf8(platform::EnvironmentRoot()) << "\n";
    return 0;
  }
  if (a[0] == "folder" && a.size() == 2) return Folder(a[1]);
  if (a[0] == "reg") return Reg(a);
  if (a[0] == "dbpassword" && a.size() == 2) {
    std::string password;
    // The password belongs to the given path but rests on the secret under HKCU, which is why a
    // failure is looked up in that root's file.
    if (!base::GetDBPassword(text::FromUtf8(a[1]), password)) {
      return RegFail(RegRoot::kCurrentUser, "no password: the database secret cannot be read or made");
    }
    std::cout << password << "\n";
    return 0;
  }
  if (a[0] == "attrib" && a.size() >= 2) {
    uint32_t attrs = 0;
    for (size_t i = 2; i < a.size(); ++i) {
      const uint32_t bit = a[i] == "+h" || a[i] == "-h" ? platform::kAttrHidden
                           : a[i] == "+s" || a[i] == "-s" ? platform::kAttrSystem
                                                          : 0;
      // A word other than the four flags ends the command before the file is touched.
      if (!bit) return Usage();
      if (a[i][0] == '+') attrs |= bit;
    }
    return platform::SetFileAttributes(text::FromUtf8(a[1]), attrs) ? 0 : Fail("cannot set the attributes of " + a[1]);
  }
  return Usage();
}
