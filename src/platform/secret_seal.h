// Keeping a secret for the current user only while it is stored.
//
// Win32 backend: the Data Protection API seals the secret for the user's
// account, as Windows keeps other saved secrets; a stored value of exactly
// the secret's size is taken as an unsealed secret of an earlier build and
// used as it is. POSIX backend: the store is a file readable by the user
// alone, and the secret is kept as it is.
#pragma once

#include <string>

namespace platform {

// The form of `secret` to store; false when it cannot be sealed.
bool SealSecret(const std::string& secret, std::string& sealed);
// The secret back from its stored form; false when it cannot be opened (a
// value sealed for another user, or damaged).
bool OpenSealedSecret(const std::string& sealed, std::string& secret);

}  // namespace platform
