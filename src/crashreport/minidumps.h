// The minidumps of the crashed process: a normal one always, a full one when
// the machine-wide switch asks for it.
#pragma once

#include <cstdint>
#include <string>

#include "crashreport/crash_record.h"
#include "crashreport/output_files.h"
#include "platform/remote_process.h"

inline constexpr uint32_t kNormalDumpType = 0x70;
inline constexpr uint32_t kFullDumpTypeBeforeVista = 0x22;
inline constexpr uint32_t kFullDumpType = 0x1826;
// E_INVALIDARG as MiniDumpWriteDump reports it; such a call is tried once more.
inline constexpr uint32_t kDumpRetryError = 0x80070057;

// True when HKLM "SOFTWARE\qovaro\QV" "EnableFullDump" is exactly "true".
bool FullDumpEnabled();

// What the minidump step leaves for the report and the upload.
struct DumpOutcome {
  int32_t dump_error = 0;
  int32_t full_dump_error = 0;
  std::u16string dump_path;       // set when the normal dump was attempted
  std::u16string full_dump_path;  // set when the full dump was attempted
  bool dump_written = false;
};

// Writes the dumps; the outcome carries both error values and paths.
// `dump_written` is set only when the normal dump was written.
DumpOutcome WriteMiniDumps(platform::RemoteProcess& process, const CrashRecord& record, OutputNamer& namer);
