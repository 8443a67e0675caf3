// A full disk for the code under test: while a FileSizeLimit lives, no
// regular file of this process grows past `bytes` (writes beyond fail with
// EFBIG, as they would with ENOSPC on a full file system). The signal such a
// write raises is ignored meanwhile.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace qvtest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool active() const { return active_; }

 private:
  rlimit previous_{};
  sighandler_t previous_handler_ = SIG_DFL;
  bool active_ = false;
};

}  // namespace qvtest
