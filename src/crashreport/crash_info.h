// Reading the crashed process: the texts the report is made of, taken from
// the process and its crash record (loaded modules, code and TEB bytes,
// registers, the access violation, the extended info, thread ids and the
// window tree of the browser's main window) and from the files it names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/md5.h"
#include "crashreport/crash_record.h"
#include "platform/remote_process.h"

// At most this many loader entries are visited; the walk also ends at the
// first entry it has met before (a damaged list can loop).
inline constexpr int kMaxLoaderEntries = 4096;
// The module lines together hold at most this many characters; the list ends
// before the first line that would pass it.
inline constexpr size_t kMaxModuleText = 512u << 10;
// All files one report hashes (its HASH and the modules' MD5s) together
// hold at most this many bytes.
inline constexpr uint64_t kMaxHashedBytes = 1ull << 30;

// The MD5s of the files one report names. Each path is hashed at most once;
// once the hashed bytes would pass the budget, further files count as
// unreadable. A crashed process naming huge or many files thus cannot hold
// the report (and itself, waiting for it) up for long.
class FileDigests {
 public:
  explicit FileDigests(uint64_t budget = kMaxHashedBytes) : budget_left_(budget) {}
  // Nullopt when the file cannot be read or does not fit the budget left.
  std::optional<base::Md5::Digest> Get(const std::u16string& path);

 private:
  uint64_t budget_left_;
  std::map<std::u16string, std::optional<base::Md5::Digest>> known_;
};

// What the module list asks about a module's file; each is asked at most
// once per path and list.
struct ModuleFileFacts {
  std::function<std::u16string(const std::u16string& path)> version_text;
  std::function<std::optional<base::Md5::Digest>(const std::u16string& path)> md5;
};
// Window trees are followed this deep and this wide at most.
inline constexpr int kMaxWindowDepth = 64;
inline constexpr int kMaxWindowLines = 4096;

// One line per module of the loader's load-order list. Modules whose path
// contains `install_dir` (case-sensitive; an empty folder is in every path)
// carry the MD5 of their file.
std::u16string ListModules(platform::RemoteProcess& process, const CrashRecord& record,
                           const std::u16string& install_dir, const ModuleFileFacts& facts);
// The same with the files' own version texts and MD5s.
std::u16string ListModules(platform::RemoteProcess& process, const CrashRecord& record,
                           const std::u16string& install_dir);

// 32 bytes at EIP as "XX " each, or "(failed to read)".
std::u16string CodeBytesText(platform::RemoteProcess& process, const CrashRecord& record);
// "Bytes at teb:\r\n<40 bytes>\r\n".
std::u16string TebBytesText(platform::RemoteProcess& process, const CrashRecord& record);
std::u16string RegisterText(const CrashRecord& record);
std::u16string AccessViolationText(const CrashRecord& record);
std::u16string ExtendedInfoText(const CrashRecord& record);
std::u16string ThreadIdText(const CrashRecord& record);
// Object counts and the window tree of the crashed process's main window.
std::u16string DescribeWindows(platform::RemoteProcess& process);

// "a.b.c.d" of the file's version resource and ",YYYY-MM-DD hh:mm:ss GMT"
// of its link time; at most 119 characters; empty when it cannot be opened.
std::u16string FileVersionText(const std::u16string& path);

// What the crashed process and its record say, as report texts.
struct CrashInfo {
  std::u16string module_hash;  // MD5 of the crashed module's file, upper-case hexadecimal
  std::u16string windows;      // DescribeWindows
  std::u16string access_violation;
  std::u16string registers;
  std::u16string code_bytes;
  std::u16string thread_ids;
  std::u16string teb_bytes;
  std::u16string extended_info;
  std::u16string modules;  // ListModules, with the installation's modules hashed
};

// Reads all of it. The files it names share one digest budget, the crashed
// module's file first.
CrashInfo ReadCrashInfo(platform::RemoteProcess& process, const CrashRecord& record);
