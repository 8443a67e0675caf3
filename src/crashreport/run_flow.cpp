/*
 * Takes a crash report from the command line to the finished upload. Four numbers in an argument
 * open the crashed process and its event, the crash records are copied out of its memory, and the
 * call stack, report text and minidumps are made from them. The report then goes to disk, to a
 * parallel upload and, unless silent, to a dialog. The process is read before its event is
 * signalled, because it may go on or end from then on; a guard signals the event on early returns
 * and exceptions as well.
 */
#include "crashreport/run_flow.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "crashreport/crash_info.h"
#include "crashreport/minidumps.h"
#include "crashreport/report.h"
#include "crashreport/stack_walk.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kPageSize = 4096;

bool StartsWith(const std::u16string& s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && std::u16string_view(s).substr(0, prefix.size()) == prefix;
}

// scanf-style number: white space, optional sign, digits of `base` ("0x"
// allowed before hexadecimal digits). False when no digit is found.
bool ScanNumber(std::u16string_view s, size_t& i, int base, uint64_t& out) {
  while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  // A lone "0" does not meet this test and is still read as a digit; "0x" with nothing after it
  // leaves no digit and fails.
  if (base == 16 && i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) i += 2;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    const char16_t c = s[i];
    int d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      break;
    }
    // Saturates instead of wrapping. The largest v let through is 2^60 - 1, and times 16 plus 15
    // that is exactly UINT64_MAX, so sixteen hexadecimal digits fit. Once at UINT64_MAX the value
    // stays there while the remaining digits are consumed.
    v = v > (UINT64_MAX >> 4) ? UINT64_MAX : v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (digits == 0) return false;
  out = negative ? 0 - v : v;
  return true;
}

// The upload thread's life: the main thread waits for it a bounded time and
// leaves it running past that; the job it reads is shared so that it stays
// valid for as long as the thread runs.
std::atomic<int> g_uploads_running{0};

// The upload thread, run in parallel with the rest of the report. The job
// and the completion flag are shared with the thread, so that leaving it
// running (after the bounded wait, or when the run ends by an exception)
// leaves it nothing dangling.
class UploadThread {
 public:
  UploadThread(std::shared_ptr<const UploadJob> job, std::function<void(const UploadJob&)> body)
      : done_(std::make_shared<Done>()) {
    // Counted before the thread exists, so the thread's own decrement cannot come first.
    ++g_uploads_running;
    try {
      // The lambda owns its job pointer, flag and body and does not capture `this`, so the
      // UploadThread object may be destroyed while it runs.
      thread_ = std::thread([job = std::move(job), done = done_, body = std::move(body)] {
        try {
          body(*job);
        } catch (...) {
          // A failed upload ends the thread quietly; the report is on disk.
        }
        {
          // Set under the mutex, so that a waiter between testing the flag and going to sleep
          // cannot miss the notification.
          const std::lock_guard<std::mutex> lock(done->mutex);
          done->done = true;
        }
        done->cv.notify_all();
        --g_uploads_running;
      });
    } catch (...) {
      --g_uploads_running;
      throw;
    }
  }
  // A thread still running is left to run; the program ends without it.
  ~UploadThread() {
    // Destroying a std::thread that is still joinable would call std::terminate.
    if (thread_.joinable()) thread_.detach();
  }
  UploadThread(const UploadThread&) = delete;
  UploadThread& operator=(const UploadThread&) = delete;

  // Waits at most `ms` for the thread to end; joins it when it did.
  void WaitBounded(uint32_t ms) {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(done_->mutex);
    const bool finished = done_->cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_->done; });
    lock.unlock();
    // The flag is set near the thread's end, so the join is brief; after it the running count has
    // been taken down too.
    if (finished) thread_.join();
  }

 private:
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<Done> done_;
  std::thread thread_;
};

}  // namespace

bool UploadThreadOutstanding() { return g_uploads_running.load() > 0; }

void CrashEventSignal::Signal() noexcept {
  if (signalled_) return;
  // Set before the attempt, so an event that throws is not tried again by the destructor.
  signalled_ = true;
  try {
    event_.Signal();
  } catch (...) {
    // Nothing more can be done for the crashed process.
  }
}

int RunReporter(const std::vector<std::u16string>& args, platform::RemoteProcessSystem& system,
                const CrashReportHooks& hooks) noexcept {
  try {
    return ParseCommandLine(args, system, hooks);
  } catch (...) {
    return kExitNoRun;
  }
}

std::optional<BugInfoArgs> ParseBugInfoValues(std::u16string_view s) {
  BugInfoArgs a;
  size_t i = 0;
  uint64_t pid = 0;
  if (!ScanNumber(s, i, 16, a.event_value)) return std::nullopt;
  // The colon is consumed as it is tested, so ScanNumber starts right behind it.
  // "1C:0x2A0:12F000:1234" gives event 0x1C, handle 0x2A0, record address 0x12F000 and process id
  // 1234; text after the fourth number is ignored.
  if (i >= s.size() || s[i++] != u':' || !ScanNumber(s, i, 16, a.process_handle)) return std::nullopt;
  if (i >= s.size() || s[i++] != u':' || !ScanNumber(s, i, 16, a.record_address)) return std::nullopt;
  if (i >= s.size() || s[i++] != u':' || !ScanNumber(s, i, 10, pid)) return std::nullopt;
  a.process_id = static_cast<uint32_t>(pid);
  return a;
}

int ParseCommandLine(const std::vector<std::u16string>& args, platform::RemoteProcessSystem& system,
                     const CrashReportHooks& hooks) {
  bool silent = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    // Takes effect only for a "/buginfo:" further on, because the first one that parses starts the
    // run at once.
    if (StartsWith(arg, u"/silence")) {
      silent = true;
    } else if (StartsWith(arg, u"/buginfo:")) {
      // 9 is the length of "/buginfo:". When the values do not parse, the scan moves on to the
      // next argument.
      if (const auto values = ParseBugInfoValues(std::u16string_view(arg).substr(9))) {
        return RunCrashReport(system, *values, silent, hooks);
      }
    } else if (text::StartsWithNoCase(arg, u"/bsod")) {
      return hooks.blue_screen ? hooks.blue_screen() : 0;
    }
  }
  return kExitNoRun;
}

std::u16string ReadRemoteWideString(platform::RemoteProcess& process, uint32_t address) {
  std::string bytes;
  // 64 bits wide, so that stepping past the last page ends the loop instead of wrapping to address
  // 0.
  uint64_t at = address;
  size_t scanned = 0;  // bytes already examined for a NUL unit
  while (at <= 0xFFFFFFFFull && bytes.size() < ProcessCrashInfo::kMaxLength) {
    // Stopping at the page end keeps an unreadable next page from failing the read of the text
    // before it. From 0x12FF10 the first chunk is 0xF0 bytes, later ones are 4096.
    const uint32_t chunk = kPageSize - static_cast<uint32_t>(at % kPageSize);
    std::string part(chunk, '\0');
    if (process.ReadMemory(static_cast<uint32_t>(at), part.data(), chunk) != chunk) break;
    bytes += part;
    at += chunk;
    // Units are counted from the start of the text, not of the chunk. With an odd address a unit
    // can straddle two chunks; its first byte then waits until the next chunk arrives.
    for (; scanned + 2 <= bytes.size(); scanned += 2) {
      if (bytes[scanned] == 0 && bytes[scanned + 1] == 0) {
        bytes.resize(scanned);
        return text::FromUtf16LeBytes(bytes);
      }
    }
  }
  // No terminator was found: keep the whole units and drop an odd last byte.
  bytes.resize(std::min(scanned, bytes.size()));
  return text::FromUtf16LeBytes(bytes);
}

int RunCrashReport(platform::RemoteProcessSystem& system, const BugInfoArgs& args, bool silent,
                   const CrashReportHooks& hooks) {
  const auto process = system.OpenProcess(args.process_handle, args.process_id);
  std::unique_ptr<platform::CrashEvent> event;
  if (process) event = system.DuplicateEvent(*process, args.event_value);
  if (!event || !process) return kExitNoRun;
  // From here on the crashed process is released on every way out.
  CrashEventSignal signal(*event);
  // The parsed value has 64 bits but remote addresses have 32; a larger one is refused rather than
  // cut to some other address.
  if (args.record_address == 0 || args.record_address > 0xFFFFFFFFull) return kExitNoRun;

  std::string raw(CrashRecord::kSize, '\0');
  if (process->ReadMemory(static_cast<uint32_t>(args.record_address), raw.data(), raw.size()) != raw.size()) {
    return kExitNoRun;
  }
  auto record = CrashRecord::Parse(raw);
  if (!record) return kExitNoRun;
  if (record->extended_info_address != 0) {
    record->extended_info = ReadRemoteWideString(*process, record->extended_info_address);
  }

  uint8_t len[4];
  if (process->ReadMemory(record->crash_info_address, len, 4) != 4) return kExitNoRun;
  // Little-endian: bytes 10 02 00 00 give 0x210, which is 528. The top byte is widened to unsigned
  // before the shift, since shifting it as int could reach the sign bit.
  const uint32_t length = static_cast<uint32_t>(len[0] | len[1] << 8 | len[2] << 16) | static_cast<uint32_t>(len[3]) << 24;
  // The length comes from the crashed process, so it is bounded before memory is allocated for it.
  if (length >= ProcessCrashInfo::kMaxLength) return kExitNoRun;
  std::string block(length, '\0');
  // Read from the same address again, so the block begins with its own four length bytes.
  if (process->ReadMemory(record->crash_info_address, block.data(), length) != length) return kExitNoRun;
  auto info = ProcessCrashInfo::Parse(block);
  if (!info) return kExitNoRun;
  record->crash_info = std::move(*info);

  ReportCrash(*record, *process, system, signal, silent, hooks);
  return kExitReported;
}

CollectedCrash CollectCrashInfo(platform::RemoteProcess& process, const CrashRecord& record, OutputNamer& namer) {
  const ProcessCrashInfo& info = record.crash_info;
  const uint32_t teb = record.teb_address;
  uint32_t saved[2] = {0, 0};
  bool teb_changed = false;
  if (info.substitute_stack_base != 0 && info.substitute_stack_limit != 0) {
    uint8_t b[8];
    // On 32-bit Windows the TEB holds the stack base at offset 4 and the stack limit at offset 8.
    // The bound keeps teb + 11, the last byte read, from wrapping.
    if (teb <= 0xFFFFFFFFu - 12 && process.ReadMemory(teb + 4, b, 8) == 8) {
      saved[0] = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
      saved[1] = static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16) | static_cast<uint32_t>(b[7]) << 24;
      if (saved[0] != 0 && saved[1] != 0) {
        const uint32_t base = info.substitute_stack_base, limit = info.substitute_stack_limit;
        const uint8_t sub[8] = {static_cast<uint8_t>(base),       static_cast<uint8_t>(base >> 8),
                                static_cast<uint8_t>(base >> 16), static_cast<uint8_t>(base >> 24),
                                static_cast<uint8_t>(limit),      static_cast<uint8_t>(limit >> 8),
                                static_cast<uint8_t>(limit >> 16), static_cast<uint8_t>(limit >> 24)};
        process.WriteMemory(teb + 4, sub, 4);
        process.WriteMemory(teb + 8, sub + 4, 4);
        teb_changed = true;
      }
    }
  }

  CollectedCrash out;
  // The stack walk runs before the module list is read.
  WalkStack(process, record, out.call_stack, out.signature_text);
  const CrashInfo texts = ReadCrashInfo(process, record);
  out.report_text = BuildReportText(record, texts, out.call_stack);
  out.dumps = WriteMiniDumps(process, record, namer);

  // Put back before returning, and so before ReportCrash signals the event and the crashed process
  // can run on.
  if (teb_changed) {
    const uint8_t old[8] = {static_cast<uint8_t>(saved[0]),       static_cast<uint8_t>(saved[0] >> 8),
                            static_cast<uint8_t>(saved[0] >> 16), static_cast<uint8_t>(saved[0] >> 24),
                            static_cast<uint8_t>(saved[1]),       static_cast<uint8_t>(saved[1] >> 8),
                            static_cast<uint8_t>(saved[1] >> 16), static_cast<uint8_t>(saved[1] >> 24)};
    process.WriteMemory(teb + 4, old, 4);
    process.WriteMemory(teb + 8, old + 4, 4);
  }
  return out;
}

void ReportCrash(CrashRecord& record, platform::RemoteProcess& process, platform::RemoteProcessSystem& system,
                 CrashEventSignal& event, bool silent, const CrashReportHooks& hooks) {
  // Asked for now, because the process may be gone once its event is signalled.
  std::u16string executable = process.ExecutablePath();
  if (executable.size() > 259) executable.resize(259);

  OutputNamer namer;
  CollectedCrash crash = CollectCrashInfo(process, record, namer);
  const auto digest = CrashSignature(PackedInstallVersion(), record, crash.signature_text);
  const std::u16string report = crash.report_text + ReportTrailer(digest, record, crash.dumps);
  const std::u16string report_path = WriteReportFile(namer, record, report);
  const std::u16string dump_path = crash.dumps.dump_written ? crash.dumps.dump_path : std::u16string();

  // The job is complete before the thread starts and only read afterwards.
  auto job = std::make_shared<UploadJob>();
  job->report_text = report;
  job->report_path = report_path;
  job->report_text_copy = report;
  job->record = record;
  job->digest = digest;
  job->call_stack = crash.call_stack;
  job->dump_path = dump_path;
  job->full_dump_path = crash.dumps.full_dump_path;
  job->dump_error = crash.dumps.dump_error;
  job->full_dump_error = crash.dumps.full_dump_error;

  std::optional<UploadThread> upload;
  // Started before the dialog, so the upload proceeds while the dialog is open.
  if (hooks.upload) upload.emplace(std::move(job), hooks.upload);

  bool reopen = false;
  if (record.crash_info.show_ui && !silent && hooks.dialog) {
    reopen = hooks.dialog(CrashDialogRequest{dump_path, report_path, crash.dumps.full_dump_path,
                                             record.crash_info.process_type});
  }
  // After the dialog, so the crashed process stays until the user has answered; before the restart
  // and the upload wait, so that neither holds it up.
  event.Signal();
  if (record.crash_info.show_ui && reopen && !executable.empty()) {
    // The path has at most 259 units, so with both quotes it reaches 261 at most and the closing
    // quote stays.
    std::u16string command = u"\"" + executable + u"\"";
    if (command.size() > 261) command.resize(261);
    system.StartProgram(command);
  }

  // The limit counts from here, so time spent in the dialog is not taken from it.
  if (upload) upload->WaitBounded(hooks.upload_wait_ms);
}
