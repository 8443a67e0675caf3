// Our own minidump writer: the standard MDMP file of a simulated process
// image (header, stream directory; system information, thread list with x86
// contexts, module list, memory list, exception and miscellaneous-info
// streams), so that debuggers open what the POSIX build writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "crashreport/process_image.h"
#include "platform/os_version.h"
#include "platform/remote_process.h"

// Dump types that change what the memory list holds.
inline constexpr uint32_t kMiniDumpWithFullMemory = 0x2;

// The dump's bytes. The exception information is read from the image as
// MiniDumpWriteDump reads it with client pointers: an EXCEPTION_POINTERS at
// `exception.exception_pointers` naming the exception record and the context.
// `os` fills the system information (Windows 7 SP1 when absent).
std::string BuildMinidump(const ProcessImage& image, uint32_t type, const platform::MiniDumpException& exception,
                          const std::optional<platform::OsVersion>& os);
