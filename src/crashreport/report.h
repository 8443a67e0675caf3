// The report text: a fixed template whose $NAME$ fields are filled from a
// map, the crash signature and the trailer, and the output files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "crashreport/crash_record.h"
#include "platform/remote_process.h"

// The filled template is cut to at most this many characters (the trailer
// is always added whole): every field comes from the crashed process.
inline constexpr size_t kMaxReportText = 2u << 20;

// The 29-line report template.
extern const char16_t kReportTemplate[];

using ReportFields = std::map<std::u16string, std::u16string>;

// Replaces each $NAME$ by its text from `fields` (absent names give nothing);
// "$$" gives one "$"; a name still open at the end is dropped.
std::u16string FillReportTemplate(const ReportFields& fields, std::u16string_view report_template = kReportTemplate);

std::u16string ExceptionName(uint32_t code);
std::u16string ProcessStatusName(uint32_t status);

// The operating system's name and build.
std::u16string OsInfoText();
// "a.b.c.d" of the file's version resource and ",YYYY-MM-DD hh:mm:ss GMT"
// of its link time; at most 119 characters; empty when it cannot be opened.
std::u16string FileVersionText(const std::u16string& path);

// "%u.%u.%u.%u" read from a version text; missing numbers are 0.
std::array<uint32_t, 4> ScanVersion(std::u16string_view version);
// The installed version packed as ((a << 24) + (b << 16) + c) << 32 | d.
uint64_t PackedVersion(std::u16string_view version);
uint64_t PackedInstallVersion();

// MD5 over the lower-cased "AppVer=..&eip=..&code=..&" + signature text.
std::array<uint8_t, 16> CrashSignature(uint64_t app_version, const CrashRecord& record,
                                       const std::string& signature_text);

// What the minidump step leaves for the report and the upload.
struct DumpOutcome {
  int32_t dump_error = 0;
  int32_t full_dump_error = 0;
  std::u16string dump_path;       // set when the normal dump was attempted
  std::u16string full_dump_path;  // set when the full dump was attempted
  bool dump_written = false;
};

// The trailer lines, appended to the filled template.
std::u16string ReportTrailer(const std::array<uint8_t, 16>& digest, const CrashRecord& record,
                             const DumpOutcome& dumps);

// Names the run's output files: "<temp>\QovaroBrowserdmp\<base><prefix><tick><pid><tid><ext>".
// The tick is taken on the first call and kept for the object's life.
class OutputNamer {
 public:
  std::u16string MakeOutputPath(const CrashRecord& record, const std::u16string& extension,
                                const std::u16string& prefix = {});

 private:
  std::optional<uint32_t> tick_;
};

// Writes the report as UTF-8 with a byte-order mark; its path, or empty.
std::u16string WriteReportFile(OutputNamer& namer, const CrashRecord& record, const std::u16string& report);
// UTF-16 to UTF-8 as the report file holds it: pairs as 4-byte sequences,
// an unpaired surrogate as a 3-byte sequence.
std::string ReportUtf8(std::u16string_view text);

// All field texts for one crash (the stack walk runs before the module list).
struct ReportParts {
  std::string call_stack;
  std::string signature_text;
  ReportFields fields;
};
ReportParts CollectReportParts(platform::RemoteProcess& process, const CrashRecord& record);
