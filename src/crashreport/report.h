// Writing the report text: a fixed template whose $NAME$ fields are filled
// from what was read of the crashed process and its stack, the crash
// signature and the trailer, and the report file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "crashreport/crash_info.h"
#include "crashreport/crash_record.h"
#include "crashreport/minidumps.h"
#include "crashreport/output_files.h"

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
// "%u.%u.%u.%u" read from a version text; missing numbers are 0.
std::array<uint32_t, 4> ScanVersion(std::u16string_view version);
// The installed version packed as ((a << 24) + (b << 16) + c) << 32 | d.
uint64_t PackedVersion(std::u16string_view version);
uint64_t PackedInstallVersion();

// MD5 over the lower-cased "AppVer=..&eip=..&code=..&" + signature text.
std::array<uint8_t, 16> CrashSignature(uint64_t app_version, const CrashRecord& record,
                                       const std::string& signature_text);

// The trailer lines, appended to the filled template.
std::u16string ReportTrailer(const std::array<uint8_t, 16>& digest, const CrashRecord& record,
                             const DumpOutcome& dumps);

// Writes the report as UTF-8 with a byte-order mark; its path, or empty.
std::u16string WriteReportFile(OutputNamer& namer, const CrashRecord& record, const std::u16string& report);
// UTF-16 to UTF-8 as the report file holds it: pairs as 4-byte sequences,
// an unpaired surrogate as a 3-byte sequence.
std::string ReportUtf8(std::u16string_view text);

// The filled template of one crash, from the texts read of the process and
// the walked call stack (8-bit, as the walker writes it); cut to
// kMaxReportText characters.
std::u16string BuildReportText(const CrashRecord& record, const CrashInfo& crash, const std::string& call_stack);
