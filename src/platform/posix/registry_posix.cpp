// Registry emulation: one JSON document per root below
// <environment root>/registry. Every change takes an exclusive file lock,
// reads the document, changes it and writes it back atomically; reads take
// a shared lock. Key paths are stored under their lower-case form, with the
// spelling of their creation kept for enumeration. Each file is parsed once
// per process and kept with the identity of the file it came from (device,
// inode, size, modification time); a file that another process replaced or
// changed is parsed again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/debug_output.h"
#include "platform/file_system.h"
#include "platform/json_limits.h"
#include "platform/posix/environment_posix.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {
namespace {

std::mutex g_registry_mutex;

// The parsed document of one hive file and the identity of the file read.
struct CachedHive {
  fs::path file;
  struct stat identity {};
  std::shared_ptr<const json> doc;
};
CachedHive g_cached[2];     // by root; guarded by g_registry_mutex
uint64_t g_hive_loads = 0;  // guarded by g_registry_mutex

CachedHive& CacheOf(RegRoot root) { return g_cached[root == RegRoot::kCurrentUser ? 0 : 1]; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The whole file and the identity of what was read (from the open file, so
// that both belong to one version of it). nullopt when it cannot be read;
// `missing` tells whether it does not exist.
std::optional<std::string> ReadHiveFile(const fs::path& file, struct stat& identity, bool& missing) {
  missing = false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    missing = errno == ENOENT;
    return std::nullopt;
  }
  std::string data;
  bool ok = ::fstat(fd, &identity) == 0 && S_ISREG(identity.st_mode);
  if (ok) {
    data.resize(static_cast<size_t>(identity.st_size));
    size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == data.size();
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return data;
}

fs::path RegistryFolder() { return posix::RootFolder() / "registry"; }

fs::path HiveFile(RegRoot root) {
  return RegistryFolder() / (root == RegRoot::kCurrentUser ? "HKCU.json" : "HKLM.json");
}

// Holds the cross-process lock for one registry operation.
class HiveLock {
 public:
  explicit HiveLock(bool exclusive) : guard_(g_registry_mutex) {
    std::error_code ec;
    posix::CreateOwnerOnlyFolders(RegistryFolder());
    fs::permissions(RegistryFolder(), fs::perms::owner_all, ec);
    fd_ = ::open((RegistryFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

std::string NormalizeKey(const std::u16string& path) {
  std::u16string p;
  for (char16_t c : path) {
    if (c == u'/') c = u'\\';
    if (c == u'\\' && (p.empty() || p.back() == u'\\')) continue;
    p.push_back(c);
  }
  while (!p.empty() && p.back() == u'\\') p.pop_back();
  return text::ToUtf8(p);
}

std::string Lower(const std::string& utf8) { return text::ToUtf8(text::ToLower(text::FromUtf8(utf8))); }

// Keeps a copy of a hive file that does not parse beside it (the first copy
// is never overwritten) and says so once per process. The file itself stays
// where it is: every access fails until someone mends or removes it, so no
// run can start afresh over values (the database secret above all) that may
// still be in it.
void SetDamagedHiveAside(RegRoot root, const std::string& bytes) {
  static std::once_flag said[2];
  const fs::path file = HiveFile(root);
  const std::u16string aside = posix::FromNative(file) + u".damaged";
  if (!PathExists(aside) && WriteFileAtomic(aside, bytes)) RestrictToOwner(aside);
  std::call_once(said[root == RegRoot::kCurrentUser ? 0 : 1], [&] {
    WriteDebugLine(3, "platform\\registry", 11,
                   u"Registry file " + posix::FromNative(file) + u" does not parse; a copy is kept as " + aside +
                       u"; every registry access fails until it is mended\r\n");
  });
}

// The hive's document as the file holds it now: empty when the file does
// not exist yet, null when it exists but cannot be read or does not parse.
// Shared with later calls until the file changes. REQUIRES: a HiveLock.
std::shared_ptr<const json> ReadHive(RegRoot root) {
  const fs::path file = HiveFile(root);
  CachedHive& cached = CacheOf(root);
  struct stat now {};
  if (cached.doc && cached.file == file && ::stat(file.c_str(), &now) == 0 && SameFile(now, cached.identity)) {
    return cached.doc;
  }
  cached = CachedHive{};
  struct stat identity {};
  bool missing = false;
  const auto bytes = ReadHiveFile(file, identity, missing);
  if (!bytes) {
    if (!missing) return nullptr;
    return std::make_shared<const json>(json{{"keys", json::object()}});
  }
  ++g_hive_loads;
  json doc = JsonNestingWithin(*bytes) ? json::parse(*bytes, nullptr, false) : json(json::value_t::discarded);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("keys") || !doc["keys"].is_object()) {
    SetDamagedHiveAside(root, *bytes);
    return nullptr;
  }
  // A hand-edited file may hold anything: keep only well-formed entries, so
  // that no later access meets a value of the wrong type.
  json clean = json::object();
  for (auto it = doc["keys"].begin(); it != doc["keys"].end(); ++it) {
    const json& k = it.value();
    if (!k.is_object() || !k.contains("name") || !k["name"].is_string()) continue;
    json values = json::array();
    if (k.contains("values") && k["values"].is_array()) {
      for (const auto& v : k["values"]) {
        if (v.is_object() && v.contains("name") && v["name"].is_string() && v.contains("type") &&
            v["type"].is_number_unsigned() && v.contains("data") && v["data"].is_string()) {
          values.push_back(v);
        }
      }
    }
    clean[it.key()] = json{{"name", k["name"]}, {"values", std::move(values)}};
  }
  auto parsed = std::make_shared<const json>(json{{"keys", std::move(clean)}});
  cached = CachedHive{file, identity, parsed};
  return parsed;
}

// A copy of the document to change. REQUIRES: a HiveLock.
std::optional<json> LoadHive(RegRoot root) {
  const auto doc = ReadHive(root);
  if (!doc) return std::nullopt;
  return *doc;
}

// REQUIRES: an exclusive HiveLock (no other process writes meanwhile).
bool SaveHive(RegRoot root, json doc) {
  const fs::path file = HiveFile(root);
  const std::u16string path = posix::FromNative(file);
  CachedHive& cached = CacheOf(root);
  cached = CachedHive{};
  if (!WriteFileAtomic(path, doc.dump(1))) return false;
  RestrictToOwner(path);
  // What was written is what the file holds: kept without parsing it again.
  struct stat identity {};
  if (::stat(file.c_str(), &identity) == 0) {
    cached = CachedHive{file, identity, std::make_shared<const json>(std::move(doc))};
  }
  return true;
}

// Adds the key and all its parents; returns the key's entry.
json& EnsureKey(json& doc, const std::string& path) {
  json& keys = doc["keys"];
  size_t pos = 0;
  for (;;) {
    const size_t next = path.find('\\', pos);
    const std::string prefix = path.substr(0, next);
    const std::string id = Lower(prefix);
    if (!keys.contains(id)) keys[id] = json{{"name", prefix}, {"values", json::array()}};
    if (next == std::string::npos) return keys[id];
    pos = next + 1;
  }
}

const json* FindValue(const json& key, const std::u16string& name) {
  for (const auto& v : key.at("values")) {
    if (text::EqualsNoCase(text::FromUtf8(v.at("name").get<std::string>()), name)) return &v;
  }
  return nullptr;
}

json* FindValue(json& key, const std::u16string& name) {
  return const_cast<json*>(FindValue(static_cast<const json&>(key), name));
}

RegValue ToRegValue(const json& v) {
  RegValue out;
  out.name = text::FromUtf8(v.value("name", ""));
  out.type = static_cast<RegType>(v.value("type", 0u));
  text::HexToBytes(text::FromUtf8(v.value("data", "")), out.data);
  return out;
}

class PosixRegistryKey final : public RegistryKey {
 public:
  PosixRegistryKey(RegRoot root, std::string path, bool writable)
      : root_(root), path_(std::move(path)), id_(Lower(path_)), writable_(writable) {}

  std::optional<RegValue> QueryValue(const std::u16string& name) const override {
    HiveLock lock(false);
    const auto doc = ReadHive(root_);
    if (!doc) return std::nullopt;
    const json& keys = doc->at("keys");
    auto it = keys.find(id_);
    if (it == keys.end()) return std::nullopt;
    const json* v = FindValue(*it, name);
    if (!v) return std::nullopt;
    return ToRegValue(*v);
  }

  bool SetValue(const std::u16string& name, RegType type, const std::string& data) override {
    if (!writable_) return false;
    HiveLock lock(true);
    auto loaded = LoadHive(root_);
    if (!loaded) return false;
    json& doc = *loaded;
    json& key = EnsureKey(doc, path_);
    json entry{{"name", text::ToUtf8(name)},
               {"type", static_cast<uint32_t>(type)},
               {"data", text::BytesToHex(data)}};
    if (json* v = FindValue(key, name)) {
      entry["name"] = (*v)["name"];
      *v = std::move(entry);
    } else {
      key["values"].push_back(std::move(entry));
    }
    return SaveHive(root_, std::move(doc));
  }

  std::optional<RegValue> SetValueIfAbsent(const std::u16string& name, RegType type, const std::string& data) override {
    if (!writable_) return std::nullopt;
    // One exclusive lock over the look and the write: of processes racing
    // here, the first stores its value and all the others read that one.
    HiveLock lock(true);
    auto loaded = LoadHive(root_);
    if (!loaded) return std::nullopt;
    json& doc = *loaded;
    json& key = EnsureKey(doc, path_);
    if (const json* v = FindValue(key, name)) return ToRegValue(*v);
    json entry{{"name", text::ToUtf8(name)}, {"type", static_cast<uint32_t>(type)}, {"data", text::BytesToHex(data)}};
    RegValue stored = ToRegValue(entry);
    key["values"].push_back(std::move(entry));
    if (!SaveHive(root_, std::move(doc))) return std::nullopt;
    return stored;
  }

  bool DeleteValue(const std::u16string& name) override {
    if (!writable_) return false;
    HiveLock lock(true);
    auto loaded = LoadHive(root_);
    if (!loaded) return false;
    json& doc = *loaded;
    auto it = doc["keys"].find(id_);
    if (it == doc["keys"].end()) return false;
    auto& values = (*it)["values"];
    for (auto v = values.begin(); v != values.end(); ++v) {
      if (text::EqualsNoCase(text::FromUtf8((*v)["name"].get<std::string>()), name)) {
        values.erase(v);
        return SaveHive(root_, std::move(doc));
      }
    }
    return false;
  }

  std::vector<RegValue> EnumValues() const override {
    HiveLock lock(false);
    std::vector<RegValue> out;
    const auto doc = ReadHive(root_);
    if (!doc) return out;
    const json& keys = doc->at("keys");
    auto it = keys.find(id_);
    if (it == keys.end()) return out;
    for (const auto& v : it->at("values")) out.push_back(ToRegValue(v));
    return out;
  }

  std::vector<std::u16string> EnumSubKeys() const override {
    HiveLock lock(false);
    std::vector<std::u16string> out;
    const auto doc = ReadHive(root_);
    if (!doc) return out;
    const json& keys = doc->at("keys");
    const std::string prefix = id_ + "\\";
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      const std::string& id = it.key();
      if (id.size() > prefix.size() && id.compare(0, prefix.size(), prefix) == 0 &&
          id.find('\\', prefix.size()) == std::string::npos) {
        const std::string name = it.value().value("name", id);
        out.push_back(text::FromUtf8(name.substr(name.rfind('\\') + 1)));
      }
    }
    std::sort(out.begin(), out.end(),
              [](const std::u16string& a, const std::u16string& b) { return text::ToLower(a) < text::ToLower(b); });
    return out;
  }

 private:
  const RegRoot root_;
  const std::string path_;
  const std::string id_;
  const bool writable_;
};

}  // namespace

std::unique_ptr<RegistryKey> OpenRegistryKey(RegRoot root, const std::u16string& path, RegAccess access) {
  const std::string key = NormalizeKey(path);
  if (key.empty()) return nullptr;
  {
    HiveLock lock(false);
    const auto doc = ReadHive(root);
    if (!doc || !doc->at("keys").contains(Lower(key))) return nullptr;
  }
  return std::make_unique<PosixRegistryKey>(root, key, access != RegAccess::kRead);
}

std::unique_ptr<RegistryKey> CreateRegistryKey(RegRoot root, const std::u16string& path) {
  const std::string key = NormalizeKey(path);
  if (key.empty()) return nullptr;
  HiveLock lock(true);
  auto doc = LoadHive(root);
  if (!doc) return nullptr;
  if (!(*doc)["keys"].contains(Lower(key))) {
    EnsureKey(*doc, key);
    if (!SaveHive(root, std::move(*doc))) return nullptr;
  }
  return std::make_unique<PosixRegistryKey>(root, key, true);
}

bool DeleteRegistryKey(RegRoot root, const std::u16string& path) {
  const std::string id = Lower(NormalizeKey(path));
  if (id.empty()) return false;
  HiveLock lock(true);
  auto loaded = LoadHive(root);
  if (!loaded) return false;
  json& doc = *loaded;
  bool found = false;
  for (auto it = doc["keys"].begin(); it != doc["keys"].end();) {
    const std::string& k = it.key();
    if (k == id || (k.size() > id.size() && k.compare(0, id.size(), id) == 0 && k[id.size()] == '\\')) {
      it = doc["keys"].erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found && SaveHive(root, std::move(doc));
}

}  // namespace platform

namespace platform {

bool RegistryFileDamaged(RegRoot root) {
  HiveLock lock(false);
  return ReadHive(root) == nullptr;
}

uint64_t RegistryFileLoadsForTesting() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  return g_hive_loads;
}

}  // namespace platform
