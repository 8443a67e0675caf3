// The reporter's run: the command line, the copy of the crash records out of
// the crashed process and the report itself, with the two places where the
// upload thread and the dialog (which live in their own modules) plug in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crashreport/crash_record.h"
#include "crashreport/minidumps.h"
#include "crashreport/output_files.h"
#include "platform/remote_process.h"

// Exit codes of a crash run.
inline constexpr int kExitReported = 0;
inline constexpr int kExitNoRun = 2;  // no usable argument, or the records could not be obtained

// What the report flow hands to the upload thread. Filled completely before
// the thread starts and only read afterwards.
struct UploadJob {
  std::u16string report_text;
  std::u16string report_path;       // empty when the report file was not written
  std::u16string report_text_copy;  // the report text once more (the upload keeps its own copy)
  CrashRecord record;               // with the local ProcessCrashInfo in record.crash_info
  std::array<uint8_t, 16> digest{};  // the crash signature
  std::string call_stack;           // 8-bit call-stack text
  std::u16string dump_path;         // normal minidump; empty when not written
  std::u16string full_dump_path;    // full minidump; set when attempted, even if it failed
  int32_t dump_error = 0;           // normal-dump error value (0, -1, or a Windows error code)
  int32_t full_dump_error = 0;
};

// What the crash dialog shows.
struct CrashDialogRequest {
  std::u16string dump_path;
  std::u16string report_path;
  std::u16string full_dump_path;
  int32_t process_type = 0;
};

struct CrashReportHooks {
  // Body of the upload thread; runs on a thread of its own, started after the
  // report file is written. Empty: no upload thread.
  std::function<void(const UploadJob&)> upload;
  // Runs the crash dialog modally on the main thread; returns true when the
  // user chose to reopen the browser. Empty: behaves as a silent run.
  std::function<bool(const CrashDialogRequest&)> dialog;
  // The blue-screen mode ("/bsod"); its result is the exit code. Empty: exit 0.
  std::function<int()> blue_screen;
  // How long the main thread waits for the upload thread before it exits.
  uint32_t upload_wait_ms = 60000;
};

// The values of one "/buginfo:" argument.
struct BugInfoArgs {
  uint64_t event_value = 0;
  uint64_t process_handle = 0;
  uint64_t record_address = 0;
  uint32_t process_id = 0;
};

// Reads the four values ("%p:%p:%p:%lu"); nullopt when fewer than four can be read.
std::optional<BugInfoArgs> ParseBugInfoValues(std::u16string_view values);

// Scans the arguments (args[0], the program, is skipped) and runs the first
// usable "/buginfo:" or "/bsod"; returns the exit code.
int ParseCommandLine(const std::vector<std::u16string>& args, platform::RemoteProcessSystem& system,
                     const CrashReportHooks& hooks);

// One crash run for one "/buginfo:" argument.
int RunCrashReport(platform::RemoteProcessSystem& system, const BugInfoArgs& args, bool silent,
                   const CrashReportHooks& hooks);

// Reads a NUL-terminated UTF-16 text at `address`: up to the end of its
// 4096-byte page, then page by page, ending at the first NUL unit or at the
// first failed read. Bounded to ProcessCrashInfo::kMaxLength bytes.
std::u16string ReadRemoteWideString(platform::RemoteProcess& process, uint32_t address);

// ParseCommandLine behind a barrier: an exception thrown anywhere in the run
// ends it as a run that could not report (kExitNoRun). The crashed
// process's event, once obtained, has been signalled by then all the same.
int RunReporter(const std::vector<std::u16string>& args, platform::RemoteProcessSystem& system,
                const CrashReportHooks& hooks) noexcept;

// True while an upload thread that outlived its bounded wait still runs;
// the program then ends without waiting for it.
bool UploadThreadOutstanding();

// The crashed process waits on its event until the reporter signals it.
// This guard signals it exactly once: where the run calls Signal(), or else
// when the guard goes out of scope, whichever way the run ends (an early
// return, an exception), so the crashed process is never left waiting for a
// reporter that gave up.
class CrashEventSignal {
 public:
  explicit CrashEventSignal(platform::CrashEvent& event) : event_(event) {}
  ~CrashEventSignal() { Signal(); }
  CrashEventSignal(const CrashEventSignal&) = delete;
  CrashEventSignal& operator=(const CrashEventSignal&) = delete;

  void Signal() noexcept;
  bool signalled() const { return signalled_; }

 private:
  platform::CrashEvent& event_;
  bool signalled_ = false;
};

// Everything the collection produces for one crash.
struct CollectedCrash {
  std::string signature_text;
  std::string call_stack;
  std::u16string report_text;  // the filled template, without the trailer
  DumpOutcome dumps;
};

// The collection, one stage after another: walk the crashed thread's stack,
// read the process, fill the report text, write the minidumps. While they
// run, the crashed thread's stack bounds in its TEB are replaced by the
// substitute ones of ProcessCrashInfo (when it names both) and restored
// afterwards.
CollectedCrash CollectCrashInfo(platform::RemoteProcess& process, const CrashRecord& record, OutputNamer& namer);

// The report itself, after the records are copied.
void ReportCrash(CrashRecord& record, platform::RemoteProcess& process, platform::RemoteProcessSystem& system,
                 CrashEventSignal& event, bool silent, const CrashReportHooks& hooks);
