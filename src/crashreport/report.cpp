/*
 * Turns the facts gathered about one crash into the text of a report and saves it. BuildReportText
 * collects the facts in a map from field name to text, has FillReportTemplate set them into the
 * template, and cuts the result. CrashSignature hashes the version, code position and stack
 * signature, and ReportTrailer prints such a digest with process, dump and install details. The
 * caller joins body and trailer before WriteReportFile converts the whole to UTF-8 and writes it.
 * Nothing is kept between calls here, but the system name and install version are read afresh each
 * time.
 */
#include "crashreport/report.h"

#include <cctype>
#include <cstdio>

#include "base/guid.h"
#include "base/install_info.h"
#include "platform/file_system.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/text.h"

// The names between dollar signs must match the keys set in BuildReportText exactly, case
// included. A name without a key prints nothing and raises no error, so rename both sides
// together.
const char16_t kReportTemplate[] =
    u"$OSINFO$\r\n"
    u"$APPCALLNAME$ $VERINFO$  $HASH$\r\n"
    u"----------------------------------------\r\n"
    u"Process Type: $PROCESSTYPE$\r\n"
    u"Process Status: $PROCESSSTATUS$\r\n"
    u"Process Live Time: $LIVETIME$\r\n"
    u"Thread Crash Times: $CRASHTIMES$\r\n"
    u"-----------Memory Infomration------------\r\n"
    u"Available Virtual Memory: $AVAILVIRTUALMEM$\r\n"
    u"----------------------------------------\r\n"
    u"----------Win32K Information-------------\r\n"
    u"$Win32KInformation$\r\n"
    u"----------------------------------------\r\n"
    u"Type: $TYPE$\r\n"
    u"Address: $ADDR$\r\n"
    u"$ERRSTR$\r\n"
    u"CallStack:\r\n"
    u"$CALLSTACK$\r\n"
    u"Regs:\r\n"
    u"$REGS$Bytes at CS:EIP:\r\n"
    u"$CODEBYTES$\r\n"
    u"$TIDINFO$\r\n"
    u"$FSMEMINFO$\r\n"
    u"$EXTINFO$\r\n"
    u"Modules:\r\n"
    u"$MODULES$\r\n"
    u"CrashData:\r\n"
    u"$EXTRADATA$\r\n"
    u"----------------------------------------\r\n";

namespace {

std::u16string Ascii(const char* s) { return text::FromAscii(s); }

std::u16string Hex8(uint32_t v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return Ascii(buf);
}

std::u16string InstallVersionText() {
  std::u16string v;
  base::GetInstallVersion(v);
  // An empty version passes through here and is later scanned as 0.0.0.0.
  if (v.size() > 259) v.resize(259);
  return v;
}

}  // namespace

// Walks the template once with two states, copying text or collecting a name. Inserted values are
// not scanned again, so a dollar sign inside a module path or window text stays as it is and
// cannot pull in another field. With X set to "1", "a$$b$X$" gives "a$b1".
std::u16string FillReportTemplate(const ReportFields& fields, std::u16string_view tpl) {
  std::u16string out;
  std::u16string name;
  bool in_name = false;
  for (char16_t c : tpl) {
    if (!in_name) {
      if (c == u'$') {
        in_name = true;
      } else {
        out.push_back(c);
      }
      continue;
    }
    if (c != u'$') {
      name.push_back(c);
      continue;
    }
    // An empty name means two dollar signs in a row, the escape for a literal one.
    if (name.empty()) {
      out.push_back(u'$');
    } else if (const auto it = fields.find(name); it != fields.end()) {
      out += it->second;
    }
    name.clear();
    in_name = false;
  }
  return out;
}

std::u16string ExceptionName(uint32_t code) {
  static const struct {
    uint32_t code;
    const char* name;
  } kNames[] = {
      {0x80000001, "EXCEPTION_GUARD_PAGE"},
      {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {0x80000003, "EXCEPTION_BREAKPOINT"},
      {0x80000004, "EXCEPTION_SINGLE_STEP"},
      {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
      {0xC0000006, "EXCEPTION_IN_PAGE_ERRO"},
      {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
      {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
      {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
      {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
      {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
      {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
      {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
      {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
      {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
      {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
      {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
      {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
      {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
      {0xE0000001, "EXCEPTION_QV_INVALID_PARAMETER"},
      {0xE0000002, "EXCEPTION_QV_PURE_CALL"},
  };
  for (const auto& n : kNames) {
    if (n.code == code) return Ascii(n.name);
  }
  // A code outside the table is printed as eight hexadecimal digits, so 0xC0000409 gives
  // "C0000409".
  return Hex8(code);
}

std::u16string ProcessStatusName(uint32_t status) {
  static const char* const kNames[] = {"PROCESS_STATUS_ON_STARTED", "PROCESS_STATUS_INIT",
                                       "PROCESS_STATUS_IN_MESSAGE_LOOP", "PROCESS_STATUS_UNINIT",
                                       "PROCESS_STATUS_ON_EXIT"};
  // Status values count from 1 while the array counts from 0: status 1 picks the first name, and 0
  // or 6 falls through to the unknown text.
  if (status >= 1 && status <= 5) return Ascii(kNames[status - 1]);
  return u"PROCESS_STATUS_UNKNOWN";
}

std::u16string OsInfoText() {
  std::u16string name;
  const auto key =
      platform::OpenRegistryKey(platform::RegRoot::kLocalMachine, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                platform::RegAccess::kRead);
  std::u16string product;
  // A product name over 100 characters is ignored rather than cut, which leaves the name empty and
  // lets the version number choose one below.
  if (key && key->QueryString(u"ProductName", product) && !product.empty() && product.size() <= 100) {
    name = product;
  }
  const auto v = platform::GetOsVersion();
  if (name.empty() && v) {
    const std::u16string& sp = v->service_pack;
    // The letter that marks a Windows 95 or 98 release is looked for in the second character, as
    // in " C". The size test keeps a shorter text from being indexed past its end.
    const char16_t sp1 = sp.size() > 1 ? sp[1] : u'\0';
    // Platform ids follow the Windows version API: 0 is Win32s, 1 the Windows 95 family and 2 the
    // NT family. Another id leaves the name empty, and the build suffix is still added.
    switch (v->platform_id) {
      case 0:
        name = u"Microsoft Win32s";
        break;
      case 1:
        if (v->major == 4 && v->minor == 0) {
          name = u"Microsoft Windows 95";
          if (sp1 == u'C' || sp1 == u'B') name += u" OSR2";
        } else if (v->major == 4 && v->minor == 10) {
          name = u"Microsoft Windows 98";
          if (sp1 == u'A') name += u" SE";
        } else if (v->major == 4 && v->minor == 90) {
          name = u"Microsoft Windows Me";
        } else {
          name = u"Microsoft Windows Me later";
        }
        break;
      case 2:
        if (v->major <= 4) {
          name = u"Microsoft Windows NT";
        } else if (v->major == 5) {
          name = v->minor == 0   ? u"Microsoft Windows 2000"
                 : v->minor == 1 ? u"Microsoft Windows XP"
                 : v->minor == 2 ? u"Microsoft Windows Server 2003"
                                 : u"Microsoft Windows Vista Later";
        } else if (v->major == 6) {
          name = v->minor == 0   ? u"Microsoft Windows Vista"
                 : v->minor == 1 ? u"Microsoft Windows Longhorn Server"
                                 : u"Microsoft Windows Vista Later";
        } else {
          name = u"Microsoft Windows Vista Later";
        }
        break;
      default:
        break;
    }
  }
  // Without version data there is no build to print, so the result is the registry name alone, or
  // empty if that failed too.
  if (!v) return name;
  char buf[64];
  std::u16string suffix;
  // Only versions above 4 show the service pack: 6.1.7601 with "Service Pack 1" gives " Service
  // Pack 1 [Build 6.1.7601]". The build is masked to 16 bits because the Windows 95 family keeps
  // the major and minor version in the upper half: 0x040A08AE prints as 2222.
  if (v->major > 4) {
    std::snprintf(buf, sizeof buf, " [Build %d.%d.%d]", static_cast<int>(v->major), static_cast<int>(v->minor),
                  static_cast<int>(v->build & 0xFFFF));
    suffix = u" " + v->service_pack + Ascii(buf);
  } else {
    std::snprintf(buf, sizeof buf, " [Build %d.%d.%d]", static_cast<int>(v->major), static_cast<int>(v->minor),
                  static_cast<int>(v->build & 0xFFFF));
    suffix = Ascii(buf);
  }
  if (suffix.size() > 259) suffix.resize(259);
  return name + suffix;
}

std::array<uint32_t, 4> ScanVersion(std::u16string_view v) {
  // sscanf("%u.%u.%u.%u") semantics: white space before a number is skipped,
  // an optional sign, at least one digit; the scan stops at the first mismatch.
  std::array<uint32_t, 4> out{};
  size_t i = 0;
  for (size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      // White space is skipped only after the dot, so "1 .2" stops here and gives 1.0.0.0.
      if (i >= v.size() || v[i] != u'.') break;
      ++i;
    }
    while (i < v.size() && (v[i] == u' ' || (v[i] >= u'\t' && v[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
    // Stopping without a digit leaves this part and the later ones at 0: "1..3" gives 1.0.0.0.
    if (i >= v.size() || v[i] < u'0' || v[i] > u'9') break;
    uint64_t n = 0;
    for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
      // Clamping at every digit keeps n within 32 bits, so the multiplication cannot overflow 64
      // bits however long the number is. 4294967296 becomes 4294967295.
      n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(v[i] - u'0'), 0xFFFFFFFFull);
    }
    // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
    out[part] = negative ? static_cast<uint32_t>(0 - n) : static_cast<uint32_t>(n);
  }
  return out;
}

uint64_t PackedVersion(std::u16string_view version) {
  const auto v = ScanVersion(version);
  const uint32_t high = (v[0] << 24) + (v[1] << 16) + v[2];
  return static_cast<uint64_t>(high) << 32 | v[3];
}

uint64_t PackedInstallVersion() { return PackedVersion(InstallVersionText()); }

std::array<uint8_t, 16> CrashSignature(uint64_t app_version, const CrashRecord& record,
                                       const std::string& signature_text) {
  char head[96];
  // Only the low 16 bits of eip count. Windows loads modules at multiples of 64 KB, so these bits
  // stay the same when a module is moved: 0x6A3C1234 and 0x013C1234 both give "eip=1234". Any
  // change to this text changes the digest of every crash.
  std::snprintf(head, sizeof head, "AppVer=%llu&eip=%x&code=%x&", static_cast<unsigned long long>(app_version),
                record.context.eip() & 0xFFFFu, record.exception_code);
  std::string s = head + signature_text;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F can be in a plain char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto d = base::Md5::Of(s);
  std::array<uint8_t, 16> out{};
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

// Lines after the first begin with their own line break, so the text ends without one. The guid is
// requested on each call, so build the trailer once per report and reuse it.
std::u16string ReportTrailer(const std::array<uint8_t, 16>& digest, const CrashRecord& record,
                             const DumpOutcome& dumps) {
  std::u16string out = u"Crash Signature: ";
  out += text::FromAscii(
      text::BytesToHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), true));
  char buf[128];
  std::snprintf(buf, sizeof buf, "\r\nProcess Info:  pid=%d   type=%d",
                static_cast<int>(record.crash_info.process_id), record.crash_info.process_type);
  out += Ascii(buf);
  std::snprintf(buf, sizeof buf, "\r\nGen Dump Error:  %d", dumps.dump_error);
  out += Ascii(buf);
  std::snprintf(buf, sizeof buf, "\r\nGen FullDump Error:  %d", dumps.full_dump_error);
  out += Ascii(buf);
  std::snprintf(buf, sizeof buf, "\r\nIE Version:  %d", base::GetIEVersion());
  out += Ascii(buf);
  std::u16string guid = base::NewCompactGuid();
  if (guid.size() > 32) guid.resize(32);
  out += u"\r\nguid:  " + guid;
  std::u16string version = InstallVersionText();
  if (version.size() > 32) version.resize(32);
  out += u"\r\nversion:  " + version;
  return out;
}

std::string ReportUtf8(std::u16string_view s) {
  std::string out;
  // One UTF-16 unit needs at most three bytes and a pair of units needs four, so this reservation
  // always suffices.
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600, written as F0 9F 98 80. A lone half keeps its value and takes the three-byte
    // branch, so D800 becomes ED A0 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(s[i + 1]) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Writes the report exactly as passed, so the trailer must already be in it. An empty result means
// that the write failed and there is no path to use.
std::u16string WriteReportFile(OutputNamer& namer, const CrashRecord& record, const std::u16string& report) {
  const std::u16string path = namer.MakeOutputPath(record, u".txt");
  if (!platform::WriteWholeFile(path, "\xEF\xBB\xBF" + ReportUtf8(report))) return {};
  return path;
}

std::u16string BuildReportText(const CrashRecord& record, const CrashInfo& crash, const std::string& call_stack) {
  const ProcessCrashInfo& info = record.crash_info;
  ReportFields f;
  char buf[64];

  f[u"OSINFO"] = OsInfoText();
  f[u"APPNAME"] = info.app_name;
  f[u"APPVer"] = u"";
  f[u"APPCALLNAME"] = info.app_call_name;
  // Scanning and printing again brings the version to four numbers: "8.2" appears as 8.2.0.0.
  const auto v = ScanVersion(InstallVersionText());
  std::snprintf(buf, sizeof buf, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(v[0]),
                static_cast<unsigned long>(v[1]), static_cast<unsigned long>(v[2]), static_cast<unsigned long>(v[3]));
  f[u"VERINFO"] = Ascii(buf);
  f[u"HASH"] = crash.module_hash;
  std::snprintf(buf, sizeof buf, "%d", info.process_type);
  f[u"PROCESSTYPE"] = Ascii(buf);
  f[u"PROCESSSTATUS"] = ProcessStatusName(info.process_status);
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(record.process_live_time));
  f[u"LIVETIME"] = Ascii(buf);
  std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(record.thread_crash_count));
  f[u"CRASHTIMES"] = Ascii(buf);
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(record.available_virtual_memory));
  f[u"AVAILVIRTUALMEM"] = Ascii(buf);
  f[u"Win32KInformation"] = crash.windows;
  f[u"TYPE"] = ExceptionName(record.exception_code);
  f[u"ADDR"] = Hex8(record.exception_address);
  f[u"ERRSTR"] = crash.access_violation;
  // The walker writes module and symbol names as UTF-8 on every system.
  f[u"CALLSTACK"] = text::FromUtf8(call_stack);
  // The template puts "Bytes at CS:EIP:" straight after this field, so the register text has to
  // bring its own final line break or the label runs on from the last register.
  f[u"REGS"] = crash.registers;
  f[u"CODEBYTES"] = crash.code_bytes;
  f[u"TIDINFO"] = crash.thread_ids;
  f[u"FSMEMINFO"] = crash.teb_bytes;
  f[u"EXTINFO"] = crash.extended_info;
  f[u"MODULES"] = crash.modules;
  f[u"EXTRADATA"] = u"";
  std::u16string report = FillReportTemplate(f);
  // The cut takes the end of the text, so the module list and closing lines go first. It counts
  // UTF-16 units and may split a surrogate pair, whose remaining half ReportUtf8 still encodes.
  if (report.size() > kMaxReportText) report.resize(kMaxReportText);
  return report;
}
