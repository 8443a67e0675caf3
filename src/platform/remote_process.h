// Access to another (32-bit) process from outside: its memory, its threads'
// selectors, its modules and their symbols, its windows and object counts,
// and minidumps of it. The crash reporter reaches the crashed process only
// through this interface.
//
// Backends: the Win32 one (win32/remote_process_win32.cpp) calls the system;
// the crash reporter's simulated process image implements the same interface
// for tests and for the POSIX build. Every value a backend hands out comes
// from the other process and is untrusted.
//
// Not thread-safe: one owner (the reporter's main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// VirtualQueryEx's answer for one address.
struct RemoteRegion {
  uint32_t base = 0;             // start of the region holding the address
  uint32_t allocation_base = 0;  // 0 when the address is not allocated
  uint32_t size = 0;
  uint32_t state = 0;    // MEM_COMMIT 0x1000, MEM_RESERVE 0x2000, MEM_FREE 0x10000
  uint32_t protect = 0;  // PAGE_* bits
};

// What the symbol handler knows of a module (SymGetModuleInfo).
struct RemoteModule {
  uint32_t base = 0;
  uint32_t size = 0;
  std::u16string image_name;  // full path as loaded
};

struct RemoteSymbol {
  std::string name;  // undecorated
  uint32_t address = 0;
};

struct RemoteSourceLine {
  std::string file;
  uint32_t line = 0;
};

struct RemoteWindow {
  uint64_t handle = 0;
  uint64_t parent = 0;  // 0 for a top-level window
  uint32_t process_id = 0;
  std::u16string class_name;
  bool class_name_readable = true;
};

struct GuiObjectCounts {
  int gdi = 0, gdi_peak = 0, user = 0, user_peak = 0;
};

// An open file that a minidump is written into.
class MiniDumpFile {
 public:
  virtual ~MiniDumpFile() = default;
};

// MiniDumpWriteDump's exception information.
struct MiniDumpException {
  uint32_t thread_id = 0;
  uint32_t exception_pointers = 0;  // an address in the dumped process
  bool client_pointers = true;
};

class RemoteProcess {
 public:
  virtual ~RemoteProcess() = default;

  // Copies up to `size` bytes at `address` into `buffer` and returns how many
  // were copied: the readable prefix (0 when the first byte is unreadable).
  virtual size_t ReadMemory(uint32_t address, void* buffer, size_t size) = 0;
  virtual bool WriteMemory(uint32_t address, const void* data, size_t size) = 0;
  virtual std::optional<RemoteRegion> QueryRegion(uint32_t address) = 0;
  // The base address of the descriptor `selector` of the thread `thread_id`
  // (GetThreadSelectorEntry on a thread opened with query rights).
  virtual std::optional<uint32_t> ThreadSelectorBase(uint32_t thread_id, uint16_t selector) = 0;
  virtual uint32_t ProcessId() = 0;
  // The executable's full path (GetModuleFileNameExW); empty on failure.
  virtual std::u16string ExecutablePath() = 0;
  // The file of the module loaded at `base`; empty when none.
  virtual std::u16string ModuleFileName(uint32_t base) = 0;

  // The symbol handler for this process (SymInitialize .. SymCleanup).
  virtual bool SymInitialize() = 0;
  virtual void SymCleanup() = 0;
  virtual std::optional<RemoteModule> SymModuleAt(uint32_t address) = 0;
  // SymLoadModule for the file loaded at `base`; false when it cannot be loaded.
  virtual bool SymLoadModule(const std::u16string& file, uint32_t base) = 0;
  virtual std::optional<RemoteSymbol> SymbolAt(uint32_t address) = 0;
  virtual std::optional<RemoteSourceLine> SourceLineAt(uint32_t address) = 0;

  virtual GuiObjectCounts GuiObjects() = 0;
  // Top-level windows of the whole desktop, in enumeration order.
  virtual std::vector<RemoteWindow> TopLevelWindows() = 0;
  // Every descendant of `window` (EnumChildWindows order: depth first).
  virtual std::vector<RemoteWindow> DescendantWindows(uint64_t window) = 0;

  // Minidumps: false when no minidump writer is at hand.
  virtual bool CanWriteMiniDumps() = 0;
  // Creates (or truncates) the dump file; null when it cannot be created.
  virtual std::unique_ptr<MiniDumpFile> CreateMiniDumpFile(const std::u16string& path) = 0;
  // One MiniDumpWriteDump call: 0 on success, else the error code it left.
  virtual uint32_t WriteMiniDump(MiniDumpFile& file, uint32_t process_id, uint32_t type,
                                 const MiniDumpException& exception) = 0;
};

// The crashed process's side of a run: opened process, its event, and the
// program start for reopening the browser.
class CrashEvent {
 public:
  virtual ~CrashEvent() = default;
  virtual bool Signal() = 0;
};

class RemoteProcessSystem {
 public:
  virtual ~RemoteProcessSystem() = default;
  // `handle_value` is a process handle inherited from the crashed process; 0
  // opens the process `process_id` with all access rights. Null on failure.
  virtual std::unique_ptr<RemoteProcess> OpenProcess(uint64_t handle_value, uint32_t process_id) = 0;
  // Duplicates the event `event_value` of `process` into this process.
  virtual std::unique_ptr<CrashEvent> DuplicateEvent(RemoteProcess& process, uint64_t event_value) = 0;
  // CreateProcessW with the whole command line, inheriting handles; false
  // when it did not start.
  virtual bool StartProgram(const std::u16string& command_line) = 0;
};

// The system's own backend (Windows); null where there is none (POSIX).
std::unique_ptr<RemoteProcessSystem> SystemRemoteProcesses();

}  // namespace platform
