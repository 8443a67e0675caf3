/*
 * Decides which dumps a crash gets and writes them through the process interface. The normal dump
 * comes first; a full one follows when the registry switch is on. Failures are not thrown but left
 * as codes and paths in the outcome. A process that cannot write dumps gives -1 for both errors
 * and leaves both paths empty.
 */
#include "crashreport/minidumps.h"

#include "platform/os_version.h"
#include "platform/registry.h"

bool FullDumpEnabled() {
  std::u16string value;
  if (!platform::QueryRegistryString(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\qovaro\\QV", u"EnableFullDump", value)) {
    return false;
  }
  // The comparison is exact, so "True" or "1" leaves full dumps off.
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
  // `error` keeps the first code even when this second call succeeds, so success must be read from
  // the return value.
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
    // The enclosing braces end the file object's life before the full dump begins.
    const auto file = process.CreateMiniDumpFile(out.dump_path);
    // No file means no full dump either; the path stays set although nothing was written.
    if (!file) return out;
    out.dump_written = WriteDump(process, *file, record, kNormalDumpType, out.dump_error);
  }
  if (FullDumpEnabled()) {
    const auto os = platform::GetOsVersion();
    // An unknown system version counts as Vista or later.
    const uint32_t type = os && os->major < 6 ? kFullDumpTypeBeforeVista : kFullDumpType;
    out.full_dump_path = namer.MakeOutputPath(record, u".dmp", u"FULL_");
    if (const auto file = process.CreateMiniDumpFile(out.full_dump_path)) {
      WriteDump(process, *file, record, type, out.full_dump_error);
    }
  }
  return out;
}
