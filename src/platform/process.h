#pragma once

#include <string>

namespace platform {

// Ends the process at once with `code`; threads still running end with it.
[[noreturn]] void TerminateCurrentProcess(int code);

// The id of the current process.
unsigned long CurrentProcessId();

}  // namespace platform
