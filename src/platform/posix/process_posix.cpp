#include <unistd.h>

#include <cstdio>

#include "platform/process.h"

namespace platform {

void TerminateCurrentProcess(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace platform
