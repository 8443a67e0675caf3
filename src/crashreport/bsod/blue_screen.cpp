#include "crashreport/bsod/blue_screen.h"

#include "base/md5.h"
#include "base/zip/zip_archive.h"
#include "crash.pb.h"
#include "platform/file_search.h"
#include "platform/registry.h"

namespace {

// Windows' answers for a missing key or value and for a value too long for
// its buffer.
constexpr int kRegistryNotFound = 2;
constexpr int kRegistryMoreData = 234;

// "MiniDumpDir" of the crash control key, read as into a 260-byte buffer.
int ReadMiniDumpFolder(std::u16string& folder) {
  const auto key = platform::OpenRegistryKey(platform::RegRoot::kLocalMachine,
                                             u"SYSTEM\\CurrentControlSet\\Control\\CrashControl",
                                             platform::RegAccess::kRead);
  if (!key) return kRegistryNotFound;
  const auto value = key->QueryValue(u"MiniDumpDir");
  if (!value) return kRegistryNotFound;
  if (value->data.size() > 260) return kRegistryMoreData;
  folder = value->AsString();
  if (folder.find(u'%') != std::u16string::npos) {
    const std::u16string expanded = platform::ExpandEnvironmentText(folder);
    if (expanded.size() < 260) folder = expanded;
  }
  return 0;
}

}  // namespace

CBSODConfig& CBSODConfig::Instance() {
  static CBSODConfig* instance = new CBSODConfig;
  return *instance;
}

bool CBSODConfig::RegisterItems() {
  AddItem(u"LastReportMiniDumpWrtTime", &last_report_time, sizeof(last_report_time));
  return true;
}

int FindNewBlueScreenDump(CBSODConfig& config, std::u16string& dump_path, int64_t& dump_time) {
  config.Load();
  int64_t last = config.last_report_time;
  std::u16string folder;
  if (const int status = ReadMiniDumpFolder(folder); status != 0) return status;

  int answer = kNoNewBlueScreenDump;
  for (const auto& entry : platform::FindFiles(folder, u"*.dmp")) {
    if (entry.last_write_time > last) {
      dump_path = folder + u"\\" + entry.name;
      last = entry.last_write_time;
      dump_time = entry.last_write_time;
      answer = 0;
    }
  }
  return answer;
}

ExchangeOutcome UploadBlueScreenDump(const std::u16string& dump_path, const ExchangeOptions& options) {
  base::Md5::Digest digest;
  // A dump that cannot be read has no signature worth asking about.
  if (!base::FileMd5(dump_path, digest)) return {};
  return RunCrashExchange(
      base::Md5::ToHex(digest),
      [&](CrashUpload& upload) {
        upload.set_app_name("BSOD");
        upload.set_module("BSOD");
        upload.set_address("BSOD");
        const uint8_t marker[4] = {'B', 'S', 'O', 'D'};
        uint8_t packed[64];
        uint32_t produced = 0;
        ZipUnZip::Compress(marker, sizeof(marker), packed, sizeof(packed), &produced);
        upload.set_report_zip(reinterpret_cast<const char*>(packed), produced);
        *upload.mutable_dump_zip() = ZipFileBytes(dump_path);
      },
      options);
}

int RunBlueScreenReport(CBSODConfig& config, const ExchangeOptions& options) {
  std::u16string dump_path;
  int64_t dump_time = 0;
  if (const int answer = FindNewBlueScreenDump(config, dump_path, dump_time); answer != 0) return answer;
  // Stored before the exchange, so that whatever happens to it (a refusal,
  // a failure, an exception, the process ending) the dump is offered once,
  // and a dump that cannot be sent never stops every later run.
  config.last_report_time = dump_time;
  config.Save();
  try {
    UploadBlueScreenDump(dump_path, options);
  } catch (...) {
    // The exchange is best effort.
  }
  return 0;
}
