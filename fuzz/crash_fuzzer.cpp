// Crash records, their crash-information blocks and process images from
// outside bytes, walked and described as the reporter does (the target lives
// beside the crash reporter's tests, whose replay test runs it over mutated
// inputs in every build). A broken bound the target checks ends the run as a
// finding.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = FuzzCrashInput(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "crash_fuzzer: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
