// The texts the report is made of, read from the crashed process: loaded
// modules, code and TEB bytes, registers, the access violation, the
// extended info, thread ids and the window tree of the browser's main window.
#pragma once

#include <cstdint>
#include <string>

#include "crashreport/crash_record.h"
#include "platform/remote_process.h"

// At most this many loader entries are listed (a damaged list can loop).
inline constexpr int kMaxLoaderEntries = 4096;
// Window trees are followed this deep and this wide at most.
inline constexpr int kMaxWindowDepth = 64;
inline constexpr int kMaxWindowLines = 4096;

// One line per module of the loader's load-order list. Modules whose path
// contains `install_dir` (case-sensitive; an empty folder is in every path)
// carry the MD5 of their file.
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
