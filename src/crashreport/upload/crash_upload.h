// The crash upload: ask the crash server whether it wants a crash's files
// (by its signature) and send them, zipped, when it does and the local
// "CanUploadDump" setting does not forbid it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/network/zephrin_service.h"
#include "crashreport/run_flow.h"

class CrashUpload;

// How an exchange reaches the server; tests shorten the time-out or take
// exports away from the library.
struct ExchangeOptions {
  const NetworkLibrary* library = LoadNetworkLibrary();
  uint32_t timeout_ms = 30000;
};

// What happened in one exchange.
struct ExchangeOutcome {
  bool query_sent = false;
  bool wanted = false;       // the server asked for the files
  bool vetoed = false;       // "CanUploadDump" was "0"
  bool upload_sent = false;
};

// Query with `signature`; when wanted and not vetoed, `make_upload` builds
// the upload, which is sent. Waits for each answer (the library answers
// within the time-out).
ExchangeOutcome RunCrashExchange(const std::string& signature, const std::function<void(CrashUpload&)>& make_upload,
                                 const ExchangeOptions& options = {});

// True when configuration store 100 holds "CanUploadDump" as exactly "0".
bool UploadVetoed();

// The module of the first call-stack line: the text before its first ':',
// and of that what follows the first space, if any.
std::string ModuleOfCallStack(std::string_view call_stack);
// "0x" and eight upper-case hexadecimal digits.
std::string FormatExceptionAddress(uint32_t address);
// UTF-8, cut at a character boundary to at most 259 bytes.
std::string AppNameForUpload(std::u16string_view app_name);

// An archive sent to the crash server holds at most this many bytes; a
// larger one (an incompressible dump of that size) is sent as an empty field,
// as an archive that cannot be read is.
inline constexpr uint64_t kMaxUploadArchiveBytes = 128u << 20;

// The bytes of a zip archive holding the file at `path`, made beside it as
// `path` + ".zip" and deleted again; empty when that archive cannot be made
// or read or is larger than `max_archive_bytes`. The file is read a block at
// a time.
std::string ZipFileBytes(const std::u16string& path, uint64_t max_archive_bytes = kMaxUploadArchiveBytes);

// The exchange of a browser crash.
ExchangeOutcome UploadCrashReport(const std::u16string& report_path, const CrashRecord& record,
                                  const std::array<uint8_t, 16>& digest, const std::string& call_stack,
                                  const std::u16string& dump_path, const ExchangeOptions& options = {});

// The installed browser's versioned folder (InstallDirX, a backslash, and
// VersionX), lower-cased with "/" as "\\"; empty when either value is missing.
std::u16string InstalledVersionFolder();
// True when `own_path` (the reporter's own path) lies in `folder` as
// InstalledVersionFolder gives it (a non-empty text contained in it).
bool RunsFromFolder(std::u16string_view own_path, std::u16string_view folder);

// The upload thread's body: from the installed versioned folder only, a
// usage report and the exchange. Never throws.
void UploadThreadProc(const UploadJob& job);
