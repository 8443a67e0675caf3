// The minidumps of the crashed process: a normal one always, a full one when
// the machine-wide switch asks for it.
#pragma once

#include <cstdint>
#include <string>

#include "crashreport/crash_record.h"
#include "crashreport/report.h"
#include "platform/remote_process.h"

inline constexpr uint32_t kNormalDumpType = 0x70;
inline constexpr uint32_t kFullDumpTypeBeforeVista = 0x22;
inline constexpr uint32_t kFullDumpType = 0x1826;
// E_INVALIDARG as MiniDumpWriteDump reports it; such a call is tried once more.
inline constexpr uint32_t kDumpRetryError = 0x80070057;

// True when HKLM "SOFTWARE\qovaro\QV" "EnableFullDump" is exactly "true".
bool FullDumpEnabled();

// Writes the dumps; the outcome carries both error values and paths.
// `dump_written` is set only when the normal dump was written.
DumpOutcome WriteMiniDumps(platform::RemoteProcess& process, const CrashRecord& record, OutputNamer& namer);

// Everything the collection produces for one crash.
struct CollectedCrash {
  std::string signature_text;
  std::string call_stack;
  std::u16string report_text;  // the filled template, without the trailer
  DumpOutcome dumps;
};

// Builds the report text and writes the minidumps; while both run, the
// crashed thread's stack bounds in its TEB are replaced by the substitute
// ones of ProcessCrashInfo (when it names both) and restored afterwards.
CollectedCrash CollectCrashInfo(platform::RemoteProcess& process, const CrashRecord& record, OutputNamer& namer);
