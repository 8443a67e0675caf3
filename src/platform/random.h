#pragma once

#include <string>

namespace platform {

// Cryptographically strong random bytes; false when the system has none.
bool RandomBytes(size_t count, std::string& out);

}  // namespace platform
