#include "crashreport/upload/crash_upload.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "base/config_store.h"
#include "base/md5.h"
#include "base/usage.h"
#include "base/zip/zip_archive.h"
#include "crash.pb.h"
#include "crashreport/upload/faultpost_net_comm.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Lower case as the C locale has it: ASCII letters only.
std::u16string LowerAscii(std::u16string s) {
  for (auto& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c == u'/') c = u'\\';
  }
  return s;
}

// Register::QueryKeyValue into a buffer of 260 characters.
bool QueryInstallValue(const char16_t* name, std::u16string& out) {
  return platform::QueryRegistryString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\qovaro\\QovaroBrowser", name, out) &&
         out.size() < 260;
}

// Report item 502: one crash of a browser process, with its process type and
// the normal minidump's error value.
void PostUsageReport(const UploadJob& job) {
  base::BatchReporter item;
  const int32_t values[] = {2, 1, 0, job.record.crash_info.process_type, 2, 0, job.dump_error};
  for (int i = 0; i < 7; ++i) item.AddInt(i + 1, values[i]);
  item.Send(502);
}

}  // namespace

bool UploadVetoed() {
  base::ConfigStore store;
  std::string value;
  if (!store.Init(100, u"") || !store.Read(u"CanUploadDump", value) || value.size() > 10) return false;
  // The value is read as a text: it ends at its first NUL.
  return value.substr(0, value.find('\0')) == "0";
}

ExchangeOutcome RunCrashExchange(const std::string& signature, const std::function<void(CrashUpload&)>& make_upload,
                                 const ExchangeOptions& options) {
  ExchangeOutcome outcome;
  auto signal = std::make_shared<UploadSignal>();
  CFaultpostNetComm connection(options.library, signal, options.timeout_ms);

  CrashQuery query;
  query.set_signature(signature);
  if (!connection.Send(kCommandQuery, query.SerializeAsString())) return outcome;
  outcome.query_sent = true;
  signal->Wait();
  if (!signal->send_wanted()) return outcome;
  outcome.wanted = true;
  if (UploadVetoed()) {
    outcome.vetoed = true;
    return outcome;
  }

  CrashUpload upload;
  upload.set_signature(signature);
  make_upload(upload);
  if (!connection.Send(kCommandUpload, upload.SerializeAsString())) return outcome;
  outcome.upload_sent = true;
  signal->Wait();  // the answer itself is not examined
  return outcome;
}

std::string ModuleOfCallStack(std::string_view call_stack) {
  std::string_view s = call_stack.substr(0, call_stack.find(':'));
  const size_t space = s.find(' ');
  if (space != std::string_view::npos) s.remove_prefix(space + 1);
  return std::string(s);
}

std::string FormatExceptionAddress(uint32_t address) {
  char buf[20];
  std::snprintf(buf, sizeof(buf), "0x%08X", address);
  return buf;
}

std::string AppNameForUpload(std::u16string_view app_name) {
  std::string s = text::ToUtf8(app_name);
  if (s.size() <= 259) return s;
  size_t cut = 259;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  return s;
}

std::string ZipFileBytes(const std::u16string& path, uint64_t max_archive_bytes) {
  const std::u16string zip_path = path + u".zip";
  // The source is read a block at a time; only the archive is held, and
  // only up to the bound.
  ZipUnZip::ZipArchive* zip = ZipUnZip::CreateZip(zip_path, true, max_archive_bytes);
  ZipUnZip::ZipCompress(zip, path, false);
  // An archive that could not be made (or passed the bound) is not written;
  // a file of that name left from before is not taken for it.
  if (!ZipUnZip::CloseZip(zip, true)) return {};
  const auto size = platform::FileSize(zip_path);
  if (!size) return {};
  std::optional<std::string> bytes;
  if (*size <= max_archive_bytes) bytes = platform::ReadFilePart(zip_path, 0, static_cast<size_t>(*size));
  platform::DeleteFile(zip_path);
  return bytes ? std::move(*bytes) : std::string();
}

ExchangeOutcome UploadCrashReport(const std::u16string& report_path, const CrashRecord& record,
                                  const std::array<uint8_t, 16>& digest, const std::string& call_stack,
                                  const std::u16string& dump_path, const ExchangeOptions& options) {
  base::Md5::Digest d;
  std::copy(digest.begin(), digest.end(), d.begin());
  return RunCrashExchange(
      base::Md5::ToHex(d),
      [&](CrashUpload& upload) {
        upload.set_app_name(AppNameForUpload(record.crash_info.app_name));
        upload.set_module(ModuleOfCallStack(call_stack));
        upload.set_address(FormatExceptionAddress(record.exception_address));
        *upload.mutable_report_zip() = ZipFileBytes(report_path);
        *upload.mutable_dump_zip() = ZipFileBytes(dump_path);
      },
      options);
}

std::u16string InstalledVersionFolder() {
  std::u16string dir, version;
  if (!QueryInstallValue(u"InstallDirX", dir) || !QueryInstallValue(u"VersionX", version)) return {};
  if (dir.empty() || (dir.back() != u'\\' && dir.back() != u'/')) dir += u'\\';
  return LowerAscii(dir + version);
}

bool RunsFromFolder(std::u16string_view own_path, std::u16string_view folder) {
  return !folder.empty() && LowerAscii(std::u16string(own_path)).find(LowerAscii(std::u16string(folder))) !=
                                std::u16string::npos;
}

void UploadThreadProc(const UploadJob& job) {
  try {
    const std::u16string folder = InstalledVersionFolder();
    const std::u16string own = platform::CurrentExecutableDirectory() + u"\\";
    if (!RunsFromFolder(own, folder)) return;
    PostUsageReport(job);
    UploadCrashReport(job.report_path, job.record, job.digest, job.call_stack, job.dump_path);
  } catch (...) {
    // The upload is best effort; nothing of it may reach the main thread.
  }
}
