#include "crashreport/crash_info.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "base/install_info.h"
#include "base/md5.h"
#include "crashreport/remote_read.h"
#include "platform/file_system.h"
#include "platform/image_file.h"
#include "platform/text.h"

namespace {

using crashreport::Read32;

uint32_t Le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

std::u16string Ascii(const char* s) { return text::FromAscii(s); }

std::u16string HexBytes(const uint8_t* b, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X ", b[i]);
    out += buf;
  }
  return text::FromAscii(out);
}

// A window handle as %p prints it in the 32-bit product.
std::u16string HandleText(uint64_t handle) {
  char buf[24];
  if (handle > 0xFFFFFFFFull) {
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(handle));
  } else {
    std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(handle));
  }
  return text::FromAscii(buf);
}

}  // namespace

std::u16string FileVersionText(const std::u16string& path) {
  if (path.empty()) return {};
  // The first block, read only from a regular file: a module path naming a
  // pipe or a device must not hold the report up.
  std::optional<std::string> dos;
  const bool empty_file = platform::ReadFileInBlocks(path, 64, [&](std::string_view block) {
    dos.emplace(block);
    return false;
  });
  if (!dos && !empty_file) return {};
  if (!dos) dos.emplace();
  std::u16string out;
  char buf[64];
  if (const auto version = platform::FileFixedVersion(path)) {
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", static_cast<int>(*version >> 48 & 0xFFFF),
                  static_cast<int>(*version >> 32 & 0xFFFF), static_cast<int>(*version >> 16 & 0xFFFF),
                  static_cast<int>(*version & 0xFFFF));
    out = Ascii(buf);
  }
  if (dos->size() == 64) {
    const auto* d = reinterpret_cast<const uint8_t*>(dos->data());
    const uint32_t nt_offset = Le32(d + 60);
    const auto nt = platform::ReadFilePart(path, nt_offset, 248);
    if (nt && nt->size() == 248 && out.size() < 120) {
      const auto* h = reinterpret_cast<const uint8_t*>(nt->data());
      const int64_t stamp = Le32(h + 8);
      // The link time in UTC, by the calendar (no time zone involved).
      const std::chrono::sys_seconds time{std::chrono::seconds(stamp)};
      const auto day = std::chrono::floor<std::chrono::days>(time);
      const std::chrono::year_month_day date(day);
      const std::chrono::hh_mm_ss clock(time - day);
      std::snprintf(buf, sizeof buf, ",%04d-%02u-%02u %02d:%02d:%02d GMT", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                    static_cast<int>(clock.seconds().count()));
      out += Ascii(buf);
    }
  }
  if (out.size() > 119) out.resize(119);
  return out;
}

std::optional<base::Md5::Digest> FileDigests::Get(const std::u16string& path) {
  if (const auto it = known_.find(path); it != known_.end()) return it->second;
  std::optional<base::Md5::Digest> result;
  base::Md5::Digest digest;
  if (const auto size = platform::FileSize(path); size && *size <= budget_left_) {
    if (base::FileMd5(path, digest, budget_left_)) {
      result = digest;
      budget_left_ -= *size;
    }
  }
  known_.emplace(path, result);
  return result;
}

std::u16string ListModules(platform::RemoteProcess& process, const CrashRecord& record,
                           const std::u16string& install_dir, const ModuleFileFacts& facts) {
  std::u16string out;
  uint32_t loader = 0, first = 0;
  if (!Read32(process, static_cast<uint64_t>(record.crash_info.peb_address) + 12, loader) ||
      !Read32(process, static_cast<uint64_t>(loader) + 12, first)) {
    return out;
  }
  // What is known of each path, so that a module listed many times costs
  // its file's reading once.
  struct FileFacts {
    std::u16string version;
    std::optional<std::u16string> md5;  // upper-case hexadecimal; asked only inside the folder
    bool md5_asked = false;
  };
  std::map<std::u16string, FileFacts> files;
  std::set<uint32_t> seen;
  uint32_t entry = first;
  for (int n = 0; n < kMaxLoaderEntries && entry != 0 && seen.insert(entry).second; ++n) {
    uint32_t next = 0;
    if (!Read32(process, entry, next) || next == first) break;
    uint8_t e[72];
    if (process.ReadMemory(entry, e, sizeof e) == sizeof e) {
      const uint32_t base = Le32(e + 24);
      const uint32_t size = Le32(e + 32);
      const uint16_t full_len = Le16(e + 36);
      const uint32_t full_buf = Le32(e + 40);
      const uint16_t base_len = Le16(e + 44);
      const uint32_t base_buf = Le32(e + 48);
      std::string full(static_cast<size_t>(full_len) + 2, '\0');
      std::string base_name(static_cast<size_t>(base_len) + 2, '\0');
      if (process.ReadMemory(full_buf, full.data(), full.size()) == full.size() &&
          process.ReadMemory(base_buf, base_name.data(), base_name.size()) == base_name.size()) {
        std::u16string path = text::FromUtf16LeBytes(std::string_view(full).substr(0, full_len));
        if (const size_t nul = path.find(u'\0'); nul != std::u16string::npos) path.resize(nul);
        auto known = files.find(path);
        if (known == files.end()) {
          known = files.emplace(path, FileFacts{facts.version_text ? facts.version_text(path) : u"", {}, false}).first;
        }
        FileFacts& file = known->second;
        if (path.find(install_dir) != std::u16string::npos && !file.md5_asked) {
          file.md5_asked = true;
          if (const auto digest = facts.md5 ? facts.md5(path) : std::nullopt) {
            file.md5 = text::FromAscii(text::BytesToHex(
                std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()), true));
          }
        }
        char head[32];
        std::snprintf(head, sizeof head, "[%08X,%06X] ", base, size);
        std::u16string line = text::FromAscii(head) + path + u" [" + file.version + u"]";
        if (path.find(install_dir) != std::u16string::npos && file.md5) line += u" [MD5:" + *file.md5 + u"]";
        line += u"\r\n";
        if (out.size() + line.size() > kMaxModuleText) break;
        out += line;
      }
    }
    entry = next;
  }
  return out;
}

std::u16string ListModules(platform::RemoteProcess& process, const CrashRecord& record,
                           const std::u16string& install_dir) {
  FileDigests digests;
  return ListModules(process, record, install_dir,
                     {&FileVersionText, [&](const std::u16string& path) { return digests.Get(path); }});
}

std::u16string CodeBytesText(platform::RemoteProcess& process, const CrashRecord& record) {
  uint8_t b[32];
  if (process.ReadMemory(record.context.eip(), b, sizeof b) != sizeof b) return u"(failed to read)";
  return HexBytes(b, sizeof b);
}

std::u16string TebBytesText(platform::RemoteProcess& process, const CrashRecord& record) {
  uint8_t b[40];
  std::u16string bytes = u"(failed to read)";
  if (process.ReadMemory(record.teb_address, b, sizeof b) == sizeof b) bytes = HexBytes(b, sizeof b);
  return u"Bytes at teb:\r\n" + bytes + u"\r\n";
}

std::u16string RegisterText(const CrashRecord& r) {
  const X86Context& c = r.context;
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "EAX=%08X, EBX=%08X, ECX=%08X, EDX=%08X\r\nESI=%08X, EDI=%08X, EBP=%08X, ESP=%08X, EIP=%08X\r\n",
                c.eax(), c.ebx(), c.ecx(), c.edx(), c.esi(), c.edi(), c.ebp(), c.esp(), c.eip());
  return Ascii(buf);
}

std::u16string AccessViolationText(const CrashRecord& r) {
  if (r.exception_code != 0xC0000005u || r.exception_parameter_count <= 1) return {};
  char buf[64];
  if (r.exception_parameters[0] != 0) {
    std::snprintf(buf, sizeof buf, "Error: Write address 0x%08X\r\n", r.exception_parameters[1]);
  } else {
    std::snprintf(buf, sizeof buf, "Error: Read address 0x%08X\r\n", r.exception_parameters[1]);
  }
  return Ascii(buf);
}

std::u16string ExtendedInfoText(const CrashRecord& r) {
  if (r.extended_info.empty()) return {};
  return u"Extended Info:\r\n" + r.extended_info + u"\r\n";
}

std::u16string ThreadIdText(const CrashRecord& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "pid=%lu init_tid=%lu crashtid=%lu",
                static_cast<unsigned long>(r.crash_info.process_id),
                static_cast<unsigned long>(r.crash_info.initial_thread_id),
                static_cast<unsigned long>(r.crashed_thread_id));
  return Ascii(buf);
}

std::u16string DescribeWindows(platform::RemoteProcess& process) {
  const platform::GuiObjectCounts counts = process.GuiObjects();
  char buf[128];
  std::snprintf(buf, sizeof buf, "GDI Objects: %d(Peak: %d)\r\nUser Objects: %d(Peak: %d)\r\n\r\n", counts.gdi,
                counts.gdi_peak, counts.user, counts.user_peak);
  std::u16string out = Ascii(buf);

  const uint32_t pid = process.ProcessId();
  for (const auto& top : process.TopLevelWindows()) {
    if (top.process_id != pid || !top.class_name_readable || top.class_name.substr(0, 600) != u"Tramview.exe") {
      continue;
    }
    out += u"Wnd (" + top.class_name + u", " + HandleText(top.handle) + u")";
    int lines = 0;
    // Depth first over the direct children of each window.
    std::function<void(uint64_t, int)> tree = [&](uint64_t window, int depth) {
      if (depth >= kMaxWindowDepth) return;
      for (const auto& child : process.DescendantWindows(window)) {
        if (child.parent != window || !child.class_name_readable) continue;
        if (++lines > kMaxWindowLines) return;
        const int d = depth + 1;
        std::snprintf(buf, sizeof buf, ", %d)", d);
        out += u"\r\n" + std::u16string(static_cast<size_t>(d), u' ') + u"|_" + u"Wnd (" +
               child.class_name.substr(0, 600) + u", " + HandleText(child.handle) + Ascii(buf);
        tree(child.handle, d);
        if (lines > kMaxWindowLines) return;
      }
    };
    tree(top.handle, 0);
    out += u"\r\n";
    break;
  }
  return out;
}

CrashInfo ReadCrashInfo(platform::RemoteProcess& process, const CrashRecord& record) {
  CrashInfo out;
  // One set of digests for the whole report: the module path is usually in
  // the module list too, and is then read once.
  FileDigests digests;
  const base::Md5::Digest digest = digests.Get(record.crash_info.module_path).value_or(base::Md5::Of(""));
  out.module_hash =
      text::BytesToHex16(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), true);
  out.windows = DescribeWindows(process);
  out.access_violation = AccessViolationText(record);
  out.registers = RegisterText(record);
  out.code_bytes = CodeBytesText(process, record);
  out.thread_ids = ThreadIdText(record);
  out.teb_bytes = TebBytesText(process, record);
  out.extended_info = ExtendedInfoText(record);
  std::u16string install_dir;
  base::GetInstallDir(install_dir);
  if (install_dir.size() > 259) install_dir.resize(259);
  out.modules = ListModules(process, record, install_dir,
                            {&FileVersionText, [&](const std::u16string& path) { return digests.Get(path); }});
  return out;
}
