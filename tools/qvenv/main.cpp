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

#include "platform/db_password.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

using platform::RegRoot;
using platform::RegType;

int Usage() {
  std::cerr << "usage: qvenv root | folder NAME | reg get|set|list|delete ... | attrib PATH [+h -h +s -s] | "
               "dbpassword PATH\n";
  return 2;
}

bool ParseRoot(const std::string& s, RegRoot& root) {
  if (s == "HKCU" || s == "HKEY_CURRENT_USER") root = RegRoot::kCurrentUser;
  else if (s == "HKLM" || s == "HKEY_LOCAL_MACHINE") root = RegRoot::kLocalMachine;
  else return false;
  return true;
}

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
      if (v.data.size() == 4 || v.data.size() == 8) {
        uint64_t n = 0;
        for (size_t i = 0; i < v.data.size(); ++i) n |= uint64_t{static_cast<unsigned char>(v.data[i])} << (8 * i);
        return std::to_string(n);
      }
      [[fallthrough]];
    default: return text::BytesToHex(v.data);
  }
}

int Reg(const std::vector<std::string>& a) {
  if (a.size() < 4) return Usage();
  RegRoot root;
  if (!ParseRoot(a[2], root)) return Usage();
  const std::u16string key = text::FromUtf8(a[3]);
  const std::string& verb = a[1];
  if (verb == "get") {
    const auto k = platform::OpenRegistryKey(root, key, platform::RegAccess::kRead);
    const auto v = k ? k->QueryValue(a.size() > 4 ? text::FromUtf8(a[4]) : u"") : std::nullopt;
    if (!v) return 1;
    std::cout << Show(*v) << "\n";
    return 0;
  }
  if (verb == "list") {
    const auto k = platform::OpenRegistryKey(root, key, platform::RegAccess::kRead);
    if (!k) return 1;
    for (const auto& sub : k->EnumSubKeys()) std::cout << "[" << text::ToUtf8(sub) << "]\n";
    for (const auto& v : k->EnumValues()) {
      std::cout << (v.name.empty() ? "(default)" : text::ToUtf8(v.name)) << " " << TypeName(v.type) << " " << Show(v)
                << "\n";
    }
    return 0;
  }
  if (verb == "set") {
    if (a.size() != 7) return Usage();
    auto k = platform::CreateRegistryKey(root, key);
    if (!k) return 1;
    const std::u16string name = text::FromUtf8(a[4]);
    const std::string& type = a[5];
    const std::string& value = a[6];
    bool ok = false;
    if (type == "sz" || type == "expand_sz") {
      std::string data = text::ToUtf16LeBytes(text::FromUtf8(value));
      data.append(2, '\0');
      ok = k->SetValue(name, type == "sz" ? RegType::kString : RegType::kExpandString, data);
    } else if (type == "dword" || type == "qword") {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(value.c_str(), &end, 0);
      if (!end || *end) return Usage();
      std::string data(type == "dword" ? 4 : 8, '\0');
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
      ok = k->SetValue(name, type == "dword" ? RegType::kDword : RegType::kQword, data);
    } else if (type == "binary") {
      std::string data;
      if (!text::HexToBytes(text::FromUtf8(value), data)) return Usage();
      ok = k->SetValue(name, RegType::kBinary, data);
    } else {
      return Usage();
    }
    return ok ? 0 : 1;
  }
  if (verb == "delete") {
    if (a.size() > 4) {
      auto k = platform::OpenRegistryKey(root, key, platform::RegAccess::kWrite);
      return k && k->DeleteValue(text::FromUtf8(a[4])) ? 0 : 1;
    }
    return platform::DeleteRegistryKey(root, key) ? 0 : 1;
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
  if (!platform::GetKnownFolder(f, path)) return 1;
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
    if (!platform::GetDBPassword(text::FromUtf8(a[1]), password)) return 1;
    std::cout << password << "\n";
    return 0;
  }
  if (a[0] == "attrib" && a.size() >= 2) {
    uint32_t attrs = 0;
    for (size_t i = 2; i < a.size(); ++i) {
      const uint32_t bit = a[i] == "+h" || a[i] == "-h" ? platform::kAttrHidden
                           : a[i] == "+s" || a[i] == "-s" ? platform::kAttrSystem
                                                          : 0;
      if (!bit) return Usage();
      if (a[i][0] == '+') attrs |= bit;
    }
    return platform::SetFileAttributes(text::FromUtf8(a[1]), attrs) ? 0 : 1;
  }
  return Usage();
}
