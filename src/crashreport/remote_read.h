// Little helpers for reading values out of the crashed (32-bit) process.
#pragma once

#include <cstdint>

#include "platform/remote_process.h"

namespace crashreport {

// The little-endian 32-bit value at `address`; false when the address lies
// outside the 32-bit space or the four bytes cannot be read.
inline bool Read32(platform::RemoteProcess& process, uint64_t address, uint32_t& out) {
  if (address > 0xFFFFFFFCull) return false;
  uint8_t b[4];
  if (process.ReadMemory(static_cast<uint32_t>(address), b, 4) != 4) return false;
  out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
  return true;
}

}  // namespace crashreport
