// DBOperator::GetDBPassword: the password of each database file.
//
// The password is HMAC-MD5(installation secret, normalised full path) in
// lower-case hexadecimal (32 ASCII bytes), so the same path always gives the
// same password and no password is stored anywhere. The installation secret
// is 32 random bytes made once, on first use, and kept as the binary
// registry value "db_secret" under HKCU
// "Software\\Qovaro\\QovaroBrowser\\Security": sealed for the user with DPAPI
// on Windows, in a file readable only by the user on POSIX. Of processes
// that make it at the same time, one stores its secret and all use that one.
// A stored value that cannot be opened, or a registry that cannot be read,
// gives no password at all: a new secret would lock every earlier store. `qvinspect dbpassword PATH` prints a
// database's password for recovery. Passwords are never logged.
#pragma once

#include <string>

namespace base {

bool GetDBPassword(const std::u16string& path, std::string& password);

// The path form the password is derived from: "/" as "\\", repeated
// separators as one, lower case.
std::u16string NormalizeDbPath(const std::u16string& path);

}  // namespace base
