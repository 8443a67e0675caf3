/*
 * Fills a string from getrandom, going on after short reads and interruptions; out changes only
 * once all the bytes are there.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/random.h"

namespace platform {

bool RandomBytes(size_t count, std::string& out) {
  std::string buf(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t n = getrandom(buf.data() + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  out = std::move(buf);
  return true;
}

}  // namespace platform
