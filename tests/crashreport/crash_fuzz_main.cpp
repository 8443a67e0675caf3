// libFuzzer entry (clang builds with -DQV_BUILD_FUZZERS=ON):
//   build/<dir>/tests/crashreport/crash_fuzzer -max_total_time=60
#include "crash_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzCrashInput(data, size).empty()) __builtin_trap();
  return 0;
}
