/*
 * Fills a private buffer from the system's preferred random generator, in chunks that fit a ULONG,
 * and moves it to the caller only when complete, so failure leaves `out` unchanged.
 */
#include "platform/win32/win32_util.h"

#include <bcrypt.h>

#include "platform/random.h"

namespace platform {

bool RandomBytes(size_t count, std::string& out) {
  std::string buf(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ULONG chunk = count - done > 0x10000000 ? 0x10000000 : static_cast<ULONG>(count - done);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buf.data() + done), chunk,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    done += chunk;
  }
  out = std::move(buf);
  return true;
}

}  // namespace platform
