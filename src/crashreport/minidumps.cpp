#include "crashreport/minidumps.h"

#include "platform/os_version.h"
#include "platform/registry.h"

bool FullDumpEnabled() {
  std::u16string value;
  if (!platform::QueryRegistryString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\qovaro\\QV", u"EnableFullDump", value)) {
    return false;
  }
  return value.size() < 260 && value == u"true";
}

namespace {

// One dump call, repeated once when it fails with kDumpRetryError. The first
// failure's code is what the report shows.
bool WriteDump(platform::RemoteProcess& process, platform::MiniDumpFile& file, const CrashRecord& record,
               uint32_t type, int32_t& error) {
  const platform::MiniDumpException exception{record.crash_info.initial_thread_id,
                                              record.exception_pointers_address, true};
  uint32_t result = process.WriteMiniDump(file, record.crash_info.process_id, type, exception);
  if (result == 0) return true;
  error = static_cast<int32_t>(result);
  if (result != kDumpRetryError) return false;
  return process.WriteMiniDump(file, record.crash_info.process_id, type, exception) == 0;
}

}  // namespace

DumpOutcome WriteMiniDumps(platform::RemoteProcess& process, const CrashRecord& record, OutputNamer& namer) {
  DumpOutcome out;
  if (!process.CanWriteMiniDumps()) {
    out.dump_error = -1;
    out.full_dump_error = -1;
    return out;
  }
  out.dump_path = namer.MakeOutputPath(record, u".dmp");
  {
    const auto file = process.CreateMiniDumpFile(out.dump_path);
    if (!file) return out;
    out.dump_written = WriteDump(process, *file, record, kNormalDumpType, out.dump_error);
  }
  if (FullDumpEnabled()) {
    const auto os = platform::GetOsVersion();
    const uint32_t type = os && os->major < 6 ? kFullDumpTypeBeforeVista : kFullDumpType;
    out.full_dump_path = namer.MakeOutputPath(record, u".dmp", u"FULL_");
    if (const auto file = process.CreateMiniDumpFile(out.full_dump_path)) {
      WriteDump(process, *file, record, type, out.full_dump_error);
    }
  }
  return out;
}

CollectedCrash CollectCrashInfo(platform::RemoteProcess& process, const CrashRecord& record, OutputNamer& namer) {
  const ProcessCrashInfo& info = record.crash_info;
  const uint32_t teb = record.teb_address;
  uint32_t saved[2] = {0, 0};
  bool teb_changed = false;
  if (info.substitute_stack_base != 0 && info.substitute_stack_limit != 0) {
    uint8_t b[8];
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
  ReportParts parts = CollectReportParts(process, record);
  out.call_stack = std::move(parts.call_stack);
  out.signature_text = std::move(parts.signature_text);
  out.report_text = FillReportTemplate(parts.fields);
  if (out.report_text.size() > kMaxReportText) out.report_text.resize(kMaxReportText);
  out.dumps = WriteMiniDumps(process, record, namer);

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
