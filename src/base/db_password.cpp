#include "base/db_password.h"

#include <mutex>

#include "base/md5.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/secret_seal.h"
#include "platform/text.h"

namespace base {
namespace {

constexpr char16_t kSecretKey[] = u"Software\\Qovaro\\QovaroBrowser\\Security";
constexpr char16_t kSecretValue[] = u"db_secret";
constexpr size_t kSecretSize = 32;

std::mutex g_secret_mutex;

// The secret is made once per installation. Every process reads the value
// that is stored; a new one is stored only where none is, in one step no
// other process can split, so two processes never key stores with two
// different secrets. A stored value that is not a secret of this form (or a
// registry that cannot be read) is never replaced: stores keyed by an older
// secret would become unreadable for good.
bool LoadOrCreateSecret(std::string& secret) {
  std::lock_guard<std::mutex> lock(g_secret_mutex);
  auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, kSecretKey);
  if (!key) return false;
  auto stored = key->QueryValue(kSecretValue);
  if (!stored) {
    std::string fresh;
    if (!platform::RandomBytes(kSecretSize, fresh)) return false;
    std::string sealed;
    if (!platform::SealSecret(fresh, sealed)) return false;
    stored = key->SetValueIfAbsent(kSecretValue, platform::RegType::kBinary, sealed);
    if (!stored) return false;
  }
  if (stored->type != platform::RegType::kBinary) return false;
  std::string opened;
  if (!platform::OpenSealedSecret(stored->data, opened) || opened.size() != kSecretSize) return false;
  secret = std::move(opened);
  return true;
}

std::string HmacMd5(const std::string& key, const std::string& message) {
  std::string k = key.size() > 64 ? [&] {
    const auto d = Md5::Of(key);
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
  }() : key;
  k.resize(64, '\0');
  std::string ipad(64, '\0'), opad(64, '\0');
  for (size_t i = 0; i < 64; ++i) {
    ipad[i] = static_cast<char>(k[i] ^ 0x36);
    opad[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  Md5 inner;
  inner.Update(ipad);
  inner.Update(message);
  const auto ih = inner.Final();
  Md5 outer;
  outer.Update(opad);
  outer.Update(std::string_view(reinterpret_cast<const char*>(ih.data()), ih.size()));
  return Md5::ToHex(outer.Final());
}

}  // namespace

std::u16string NormalizeDbPath(const std::u16string& path) {
  std::u16string out;
  out.reserve(path.size());
  for (char16_t c : path) {
    if (c == u'/') c = u'\\';
    if (c == u'\\' && !out.empty() && out.back() == u'\\') continue;
    out.push_back(text::ToLower(c));
  }
  return out;
}

bool GetDBPassword(const std::u16string& path, std::string& password) {
  if (path.empty()) return false;
  std::string secret;
  if (!LoadOrCreateSecret(secret)) return false;
  password = HmacMd5(secret, text::ToUtf8(NormalizeDbPath(path)));
  return true;
}

}  // namespace base
