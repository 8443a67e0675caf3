#include "platform/secret_seal.h"

namespace platform {

// The registry file is readable by its owner alone (see registry_posix.cpp).
bool SealSecret(const std::string& secret, std::string& sealed) {
  sealed = secret;
  return true;
}

bool OpenSealedSecret(const std::string& sealed, std::string& secret) {
  secret = sealed;
  return true;
}

}  // namespace platform
