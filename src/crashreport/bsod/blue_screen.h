// "/bsod": report the newest blue-screen minidump of Windows that was not
// reported before, through the crash server's query/upload exchange.
#pragma once

#include <cstdint>
#include <string>

#include "crashreport/bsod/config_model.h"
#include "crashreport/upload/crash_upload.h"

// Exit code when there is no dump newer than the last reported one.
inline constexpr int kNoNewBlueScreenDump = 18;

// The persisted state of the blue-screen mode (configuration store 101).
class CBSODConfig final : public Config::CConfigModelBasic {
 public:
  // The process's one instance, created on first use and never freed.
  static CBSODConfig& Instance();
  // A separate instance (tests).
  CBSODConfig() : CConfigModelBasic(101, u"") {}

  // The last reported dump's last-write time (a FILETIME); 0: none yet.
  int64_t last_report_time = 0;

 protected:
  bool RegisterItems() override;
};

// Finds the newest "*.dmp" entry of the "MiniDumpDir" folder written after
// the stored time. Answers 0 with its path and time, 18 when there is none,
// or the registry status (2) when the folder setting cannot be read.
int FindNewBlueScreenDump(CBSODConfig& config, std::u16string& dump_path, int64_t& dump_time);

// The exchange for one dump: signature = MD5 of its contents; "BSOD" as
// application, module and address; the report is "BSOD" compressed.
ExchangeOutcome UploadBlueScreenDump(const std::u16string& dump_path, const ExchangeOptions& options = {});

// The whole mode; the result is the exit code.
int RunBlueScreenReport(CBSODConfig& config = CBSODConfig::Instance(), const ExchangeOptions& options = {});
