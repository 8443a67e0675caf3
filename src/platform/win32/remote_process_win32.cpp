// Another process, reached through the system: memory, thread selectors, the
// debug-help symbol handler and minidump writer, windows and object counts.
#include "platform/win32/win32_util.h"

#include <dbghelp.h>
#include <psapi.h>

#include <algorithm>
#include <vector>

#include "platform/remote_process.h"
#include "platform/text.h"

namespace platform {
namespace {

using win32::FromWide;
using win32::ToWide;
using win32::UniqueHandle;

HANDLE ToHandle(uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }

uint64_t FromHwnd(HWND w) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w)); }
HWND ToHwnd(uint64_t w) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(w)); }

// The buffer takes 600 characters and the terminator, and a longer name is cut. `ok` separates a
// failed query from a real name, as both return a string.
std::u16string ClassName(HWND w, bool& ok) {
  wchar_t buf[601];
  const int n = ::GetClassNameW(w, buf, 601);
  ok = n > 0;
  return ok ? FromWide(std::wstring_view(buf, static_cast<size_t>(n))) : std::u16string();
}

RemoteWindow Describe(HWND w) {
  RemoteWindow out;
  out.handle = FromHwnd(w);
  out.parent = FromHwnd(::GetAncestor(w, GA_PARENT));
  // For a top-level window GetAncestor gives the desktop window, which is turned into 0 so that a
  // nonzero parent is a real one.
  if (out.parent == FromHwnd(::GetDesktopWindow())) out.parent = 0;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  out.process_id = pid;
  out.class_name = ClassName(w, out.class_name_readable);
  return out;
}

// Shared by both window enumerations, with the caller's vector passed through LPARAM. Returning
// FALSE ends the enumeration, and the 65536 windows gathered so far stay in the list.
BOOL CALLBACK CollectWindow(HWND w, LPARAM list) {
  auto* windows = reinterpret_cast<std::vector<RemoteWindow>*>(list);
  if (windows->size() >= 65536) return FALSE;  // a runaway window list
  windows->push_back(Describe(w));
  return TRUE;
}

// The concrete type behind each MiniDumpFile made here. WriteMiniDump casts back to it unchecked,
// so it may be given only files from CreateMiniDumpFile.
class DumpFileWin32 : public MiniDumpFile {
 public:
  explicit DumpFileWin32(UniqueHandle h) : handle(std::move(h)) {}
  UniqueHandle handle;
};

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Works on one process through a single handle, with target addresses held in 32 bits. That handle
// also identifies the symbol session, so SymInitialize has to succeed before modules are loaded or
// symbols and lines looked up.
class RemoteProcessWin32 : public RemoteProcess {
 public:
  explicit RemoteProcessWin32(UniqueHandle process) : process_(std::move(process)) {}
  ~RemoteProcessWin32() override {
    // The destructor body runs before the members are destroyed, so the process handle is still
    // held when the symbol session is closed.
    if (sym_initialized_) ::SymCleanup(process_.get());
  }

  HANDLE handle() const { return process_.get(); }

  // Returns how many bytes from `address` on were read, which may be fewer than asked. With 0x30
  // bytes wanted at 0x1FF0 and the page at 0x2000 unreadable, the whole read fails, the first 0x10
  // bytes succeed, the rest gives 0, and the result is 0x10.
  size_t ReadMemory(uint32_t address, void* buffer, size_t size) override {
    SIZE_T got = 0;
    if (!::ReadProcessMemory(process_.get(), reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), buffer,
                             size, &got)) {
      // A read across an unreadable page fails whole; find the readable prefix.
      if (size <= 1) return 0;
      // Bytes up to the next page boundary: 0x10 for 0x1FF0, and a full 4096 for an aligned
      // address. It is never 0, so each recursive call gets a smaller range.
      const size_t page = 4096 - address % 4096;
      // The range does not go past its page, and since access is granted by whole pages, a smaller
      // read would not help.
      if (page >= size) return 0;
      const size_t first = ReadMemory(address, buffer, page);
      // A short first part means the gap starts there; reading on would leave a hole in the buffer
      // that the returned count could not express.
      if (first < page) return first;
      return first + ReadMemory(address + static_cast<uint32_t>(page), static_cast<char*>(buffer) + page, size - page);
    }
    return got;
  }

  // A partial write counts as failure, but the bytes already written stay changed in the target.
  bool WriteMemory(uint32_t address, const void* data, size_t size) override {
    SIZE_T done = 0;
    return ::WriteProcessMemory(process_.get(), reinterpret_cast<LPVOID>(static_cast<uintptr_t>(address)), data, size,
                                &done) &&
           done == size;
  }

  std::optional<RemoteRegion> QueryRegion(uint32_t address) override {
    MEMORY_BASIC_INFORMATION mbi{};
    // The call returns the number of bytes it filled in, so anything but the full structure means
    // that there is no usable answer.
    if (::VirtualQueryEx(process_.get(), reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), &mbi,
                         sizeof mbi) != sizeof mbi) {
      return std::nullopt;
    }
    RemoteRegion r;
    r.base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mbi.BaseAddress));
    r.allocation_base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mbi.AllocationBase));
    r.size = static_cast<uint32_t>(mbi.RegionSize);
    r.state = mbi.State;
    r.protect = mbi.Protect;
    return r;
  }

  // Finds the linear address at which a thread's segment starts, by reading the descriptor its
  // selector refers to.
  std::optional<uint32_t> ThreadSelectorBase(uint32_t thread_id, uint16_t selector) override {
    UniqueHandle thread(::OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread_id));
    if (!thread.valid()) return std::nullopt;
#if defined(_WIN64)
    // The crashed process is a 32-bit one under WOW64.
    WOW64_LDT_ENTRY entry{};
    if (!::Wow64GetThreadSelectorEntry(thread.get(), selector, &entry)) return std::nullopt;
#else
    LDT_ENTRY entry{};
    if (!::GetThreadSelectorEntry(thread.get(), selector, &entry)) return std::nullopt;
#endif
    // The descriptor stores the base in three pieces: BaseHi 0x7F, BaseMid 0xFD and BaseLow 0xE000
    // make 0x7FFDE000.
    return static_cast<uint32_t>(entry.HighWord.Bytes.BaseHi) << 24 |
           static_cast<uint32_t>(entry.HighWord.Bytes.BaseMid) << 16 | entry.BaseLow;
  }

  uint32_t ProcessId() override { return ::GetProcessId(process_.get()); }

  std::u16string ExecutablePath() override { return ModuleFileNameOf(nullptr); }

  std::u16string ModuleFileName(uint32_t base) override {
    // A null module would mean the main executable, so base 0 is answered here instead of
    // returning that path.
    if (base == 0) return {};
    return ModuleFileNameOf(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(base)));
  }

  bool SymInitialize() override {
    ::SymSetOptions(0x692);  // undecorated names, lines, no CodeView, fail critical errors, exact symbols
    // FALSE keeps the handler from loading the target's modules by itself, so each one has to be
    // added through SymLoadModule.
    sym_initialized_ = ::SymInitializeW(process_.get(), nullptr, FALSE) != FALSE;
    return sym_initialized_;
  }

  void SymCleanup() override {
    if (sym_initialized_) ::SymCleanup(process_.get());
    // Clearing the flag keeps the destructor from closing the session a second time.
    sym_initialized_ = false;
  }

  std::optional<RemoteModule> SymModuleAt(uint32_t address) override {
    IMAGEHLP_MODULEW64 info{};
    info.SizeOfStruct = sizeof info;
    if (!::SymGetModuleInfoW64(process_.get(), address, &info)) return std::nullopt;
    return RemoteModule{static_cast<uint32_t>(info.BaseOfImage), info.ImageSize, FromWide(info.ImageName)};
  }

  bool SymLoadModule(const std::u16string& file, uint32_t base) override {
    // The file is opened for the symbol handler (shared read, existing only).
    UniqueHandle f(::CreateFileW(ToWide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    // If the file could not be opened, the handler gets no handle and has only the name to go by.
    // The temporary wide string lives until the call returns.
    const DWORD64 loaded = ::SymLoadModuleExW(process_.get(), f.valid() ? f.get() : nullptr,
                                              file.empty() ? nullptr : ToWide(file).c_str(), nullptr, base, 0,
                                              nullptr, 0);
    return loaded != 0;
  }

  std::optional<RemoteSymbol> SymbolAt(uint32_t address) override {
    // SYMBOL_INFOW ends in a name array that runs on past the structure, so room for 4000
    // characters follows it. The alignment is needed because a char array is used as that
    // structure.
    alignas(SYMBOL_INFOW) char buf[sizeof(SYMBOL_INFOW) + 4000 * sizeof(wchar_t)] = {};
    auto* sym = reinterpret_cast<SYMBOL_INFOW*>(buf);
    sym->SizeOfStruct = sizeof(SYMBOL_INFOW);
    sym->MaxNameLen = 4000;
    DWORD64 displacement = 0;
    if (!::SymFromAddrW(process_.get(), address, &displacement, sym)) return std::nullopt;
    // The clamp keeps the view inside the buffer whatever length is reported.
    const size_t len = std::min<size_t>(sym->NameLen, 4000);
    // The address returned is the start of the symbol, not the one asked about; a caller gets the
    // offset by subtracting.
    return RemoteSymbol{text::ToUtf8(FromWide(std::wstring_view(sym->Name, len))), static_cast<uint32_t>(sym->Address)};
  }

  std::optional<RemoteSourceLine> SourceLineAt(uint32_t address) override {
    IMAGEHLP_LINEW64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD displacement = 0;
    if (!::SymGetLineFromAddrW64(process_.get(), address, &displacement, &line)) return std::nullopt;
    return RemoteSourceLine{text::ToUtf8(FromWide(line.FileName)), line.LineNumber};
  }

  // GetGuiResources also returns 0 when it fails, so a zero count does not prove that there are no
  // objects.
  GuiObjectCounts GuiObjects() override {
    GuiObjectCounts c;
    c.gdi = static_cast<int>(::GetGuiResources(process_.get(), GR_GDIOBJECTS));
    c.gdi_peak = static_cast<int>(::GetGuiResources(process_.get(), 2 /* GR_GDIOBJECTS_PEAK */));
    c.user = static_cast<int>(::GetGuiResources(process_.get(), GR_USEROBJECTS));
    c.user_peak = static_cast<int>(::GetGuiResources(process_.get(), 4 /* GR_USEROBJECTS_PEAK */));
    return c;
  }

  std::vector<RemoteWindow> TopLevelWindows() override {
    std::vector<RemoteWindow> out;
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&out));
    for (auto& w : out) w.parent = 0;
    return out;
  }

  // Nested children are visited too, not just direct ones, and `parent` in each entry tells the
  // levels apart. A `window` of 0 makes EnumChildWindows list the top-level windows instead.
  std::vector<RemoteWindow> DescendantWindows(uint64_t window) override {
    std::vector<RemoteWindow> out;
    ::EnumChildWindows(ToHwnd(window), CollectWindow, reinterpret_cast<LPARAM>(&out));
    return out;
  }

  bool CanWriteMiniDumps() override { return WriterFunction() != nullptr; }

  std::unique_ptr<MiniDumpFile> CreateMiniDumpFile(const std::u16string& path) override {
    // CREATE_ALWAYS empties an existing file of that name; others may read the dump while it is
    // open, but not write to it.
    UniqueHandle f(::CreateFileW(win32::NativePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid()) return nullptr;
    return std::make_unique<DumpFileWin32>(std::move(f));
  }

  // Returns 0 on success and a nonzero error code otherwise.
  uint32_t WriteMiniDump(MiniDumpFile& file, uint32_t process_id, uint32_t type,
                         const MiniDumpException& exception) override {
    const MiniDumpWriteDumpFn write = WriterFunction();
    if (!write) return ERROR_PROC_NOT_FOUND;
    MINIDUMP_EXCEPTION_INFORMATION info{};
    info.ThreadId = exception.thread_id;
    info.ExceptionPointers = reinterpret_cast<PEXCEPTION_POINTERS>(static_cast<uintptr_t>(exception.exception_pointers));
    // TRUE says that the exception pointers are an address in the target process, FALSE that they
    // lie in this one.
    info.ClientPointers = exception.client_pointers ? TRUE : FALSE;
    if (write(process_.get(), process_id, static_cast<DumpFileWin32&>(file).handle.get(),
              static_cast<MINIDUMP_TYPE>(type), &info, nullptr, nullptr)) {
      return 0;
    }
    const DWORD error = ::GetLastError();
    // A failure that left no error code is reported as E_FAIL, because 0 would read as success.
    return error != 0 ? error : static_cast<uint32_t>(E_FAIL);
  }

 private:
  std::u16string ModuleFileNameOf(HMODULE module) {
    wchar_t buf[MAX_PATH] = {};
    // On failure the length is 0 and the result is an empty string.
    const DWORD n = ::GetModuleFileNameExW(process_.get(), module, buf, MAX_PATH - 1);
    return FromWide(std::wstring_view(buf, n));
  }

  // MiniDumpWriteDump of the debug-help library already loaded.
  static MiniDumpWriteDumpFn WriterFunction() {
    HMODULE dbghelp = ::GetModuleHandleW(L"dbghelp.dll");
    if (!dbghelp) return nullptr;
    return reinterpret_cast<MiniDumpWriteDumpFn>(reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  }

  UniqueHandle process_;  // inherited from the crashed process or opened by id; ours to close
  bool sym_initialized_ = false;
};

class CrashEventWin32 : public CrashEvent {
 public:
  explicit CrashEventWin32(UniqueHandle h) : event_(std::move(h)) {}
  bool Signal() override { return ::SetEvent(event_.get()) != FALSE; }

 private:
  UniqueHandle event_;
};

// True when `h` is an open handle of this process (not a pseudo-handle such
// as GetCurrentProcess's) to the process `process_id`.
bool NamesProcess(HANDLE h, uint32_t process_id) {
  DWORD flags = 0;
  // INVALID_HANDLE_VALUE has the same value as the pseudo-handle for the current process. The
  // flags are not used; the query only has to succeed, which shows that the handle is open.
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetHandleInformation(h, &flags)) return false;
  const DWORD id = ::GetProcessId(h);  // 0 for a handle of another kind
  return id != 0 && id == process_id;
}

class RemoteProcessSystemWin32 : public RemoteProcessSystem {
 public:
  std::unique_ptr<RemoteProcess> OpenProcess(uint64_t handle_value, uint32_t process_id) override {
    if (handle_value != 0) {
      // A value from the command line: adopted (and closed at the end) only
      // when it is a real handle of ours that names the crashed process.
      const HANDLE h = ToHandle(handle_value);
      // Checked before a UniqueHandle takes the value, so a refused handle is left as it was.
      if (!NamesProcess(h, process_id)) return nullptr;
      return std::make_unique<RemoteProcessWin32>(UniqueHandle(h));
    }
    UniqueHandle h(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, process_id));
    if (!h.valid()) return nullptr;
    return std::make_unique<RemoteProcessWin32>(std::move(h));
  }

  // `event_value` is a handle in the other process's table and means nothing here until
  // duplicated. The copy is inheritable and keeps the original's access rights. `process` must
  // come from OpenProcess above, because the cast is unchecked.
  std::unique_ptr<CrashEvent> DuplicateEvent(RemoteProcess& process, uint64_t event_value) override {
    HANDLE out = nullptr;
    if (!::DuplicateHandle(static_cast<RemoteProcessWin32&>(process).handle(), ToHandle(event_value),
                           ::GetCurrentProcess(), &out, 0, TRUE, DUPLICATE_SAME_ACCESS) ||
        !out) {
      return nullptr;
    }
    return std::make_unique<CrashEventWin32>(UniqueHandle(out));
  }

  bool StartProgram(const std::u16string& command_line) override {
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    std::wstring line = ToWide(command_line);
    line.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // With no application name, the program is taken from the start of the command line. TRUE
    // passes on this process's inheritable handles, including events from DuplicateEvent. Nothing
    // waits for the new program, which keeps running after its handles are closed.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return false;
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    return true;
  }
};

}  // namespace

std::unique_ptr<RemoteProcessSystem> SystemRemoteProcesses() { return std::make_unique<RemoteProcessSystemWin32>(); }

}  // namespace platform
