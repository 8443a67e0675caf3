/*
 * Answers every query with a fresh read under the local-machine registry root and keeps no copy
 * between calls. A key that cannot be opened ends as an empty string or 0, and the folder and
 * version getters turn an empty string into false.
 */
#include "base/install_info.h"

#include "platform/registry.h"
#include "platform/text.h"

namespace base {
namespace {

constexpr char16_t kInstallKey[] = u"SOFTWARE\\Qovaro\\QovaroBrowser";

std::u16string ReadString(const char16_t* key_path, const char16_t* name) {
  const auto key = platform::OpenRegistryKey(platform::RegRoot::kLocalMachine, key_path, platform::RegAccess::kRead);
  std::u16string out;
  if (key) key->QueryString(name, out);
  return out;
}

uint32_t ReadNumber(const char16_t* name) {
  const auto key = platform::OpenRegistryKey(platform::RegRoot::kLocalMachine, kInstallKey, platform::RegAccess::kRead);
  uint32_t n = 0;
  // The reset discards whatever a failed query may have left in n.
  if (key && !key->QueryDwordRaw(name, n)) n = 0;
  return n;
}

}  // namespace

bool GetInstallDir(std::u16string& out) {
  out = ReadString(kInstallKey, u"InstallDirX");
  return !out.empty();
}

bool GetInstallVersion(std::u16string& out) {
  out = ReadString(kInstallKey, u"VersionX");
  return !out.empty();
}

int GetIEVersion() {
  std::u16string v = ReadString(u"SOFTWARE\\Microsoft\\Internet Explorer", u"svcVersion");
  if (v.empty()) v = ReadString(u"SOFTWARE\\Microsoft\\Internet Explorer", u"Version");
  // Only the part before the first dot is parsed: "11.0.9600" gives 11. Without a dot, find
  // returns npos and substr keeps the whole text.
  int64_t major = 0;
  return text::ParseInt64(v.substr(0, v.find(u'.')), major) ? static_cast<int>(major) : 0;
}

uint32_t GetSoftId() { return ReadNumber(u"SoftID"); }
uint32_t GetSupplyId() { return ReadNumber(u"SupplyID"); }
std::string GetSupplyId2() { return text::ToUtf8(ReadString(kInstallKey, u"SupplyID2")); }

}  // namespace base
