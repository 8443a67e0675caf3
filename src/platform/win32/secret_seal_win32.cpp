#include "platform/win32/win32_util.h"

#include <dpapi.h>

#include "platform/secret_seal.h"

namespace platform {
namespace {

// The size of the secrets this system keeps; a stored value of this size
// was written unsealed by an earlier build (a sealed one is far longer).
constexpr size_t kUnsealedSize = 32;

bool Run(bool seal, const std::string& in, std::string& out) {
  if (in.size() > MAXDWORD) return false;
  DATA_BLOB input{static_cast<DWORD>(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
  DATA_BLOB result{0, nullptr};
  const BOOL ok = seal ? ::CryptProtectData(&input, L"QovaroBrowser database secret", nullptr, nullptr, nullptr,
                                            CRYPTPROTECT_UI_FORBIDDEN, &result)
                       : ::CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                              &result);
  if (!ok) return false;
  out.assign(reinterpret_cast<const char*>(result.pbData), result.cbData);
  ::SecureZeroMemory(result.pbData, result.cbData);
  ::LocalFree(result.pbData);
  return true;
}

}  // namespace

bool SealSecret(const std::string& secret, std::string& sealed) { return Run(true, secret, sealed); }

bool OpenSealedSecret(const std::string& sealed, std::string& secret) {
  if (sealed.size() == kUnsealedSize) {
    secret = sealed;
    return true;
  }
  return Run(false, sealed, secret);
}

}  // namespace platform
