// The Win32 remote-process backend, pointed at the test program itself: its
// memory at a low address (the interface speaks 32-bit addresses), its
// regions, an event handed over by handle value, and a minidump written by
// the system's debug-help library.
#include <gtest/gtest.h>

#include "platform/win32/win32_util.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/remote_process.h"
#include "platform/text.h"
#include "windows/win32_test_support.h"

namespace {

// Two pages below 4 GiB, the first committed, the second reserved only.
uint32_t LowPages() {
  for (uintptr_t at = 0x30000000; at < 0x70000000; at += 0x01000000) {
    void* p = ::VirtualAlloc(reinterpret_cast<void*>(at), 0x2000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p) {
      ::VirtualFree(static_cast<char*>(p) + 0x1000, 0x1000, MEM_DECOMMIT);
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    }
  }
  return 0;
}

// A process handle value from the command line is adopted, and closed at
// the end, only when it names the crashed process; any other value is left
// alone (it may be another object of ours).
TEST(RemoteProcessWin32Test, AProcessHandleValueIsCheckedBeforeItIsUsed) {
  auto system = platform::SystemRemoteProcesses();
  ASSERT_TRUE(system);
  const DWORD self = ::GetCurrentProcessId();
  auto value = [](HANDLE h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); };

  HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(event);
  HANDLE own = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &own, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  const struct {
    const char* what;
    uint64_t handle;
    uint32_t pid;
    bool adopted;
  } cases[] = {
      {"an event", value(event), self, false},
      {"the current-process pseudo-handle", value(::GetCurrentProcess()), self, false},
      {"a value no handle has", 0x7FFFFFF0, self, false},
      {"a process handle of another process id", value(own), self + 4, false},
      {"a process handle of the process", value(own), self, true},
  };
  for (const auto& c : cases) {
    auto process = system->OpenProcess(c.handle, c.pid);
    EXPECT_EQ(process != nullptr, c.adopted) << c.what;
  }
  // The refused values are still open; the adopted one was closed with its object.
  DWORD flags = 0;
  EXPECT_TRUE(::GetHandleInformation(event, &flags));
  EXPECT_EQ(::WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(::GetHandleInformation(own, &flags));
  ::CloseHandle(event);
}

TEST(RemoteProcessWin32Test, MemoryRegionsEventsAndDumpsOfAProcess) {
  const uint32_t low = LowPages();
  ASSERT_NE(low, 0u);
  char* mem = reinterpret_cast<char*>(static_cast<uintptr_t>(low));
  std::memcpy(mem + 0xFF0, "0123456789abcdef", 16);

  auto system = platform::SystemRemoteProcesses();
  ASSERT_TRUE(system);
  auto process = system->OpenProcess(0, ::GetCurrentProcessId());
  ASSERT_TRUE(process);
  EXPECT_EQ(process->ProcessId(), ::GetCurrentProcessId());
  EXPECT_EQ(platform::ToNativePath(process->ExecutablePath()), platform::ToNativePath(qvwin::SelfPath()));

  // (Wine reads a page decommitted in the reading process itself, so the
  // readable prefix of a read running into one is not checked here.)
  char buf[32] = {};
  EXPECT_EQ(process->ReadMemory(low + 0xFF0, buf, 16), 16u);
  EXPECT_EQ(std::string(buf, 16), "0123456789abcdef");
  EXPECT_EQ(process->ReadMemory(0x10, buf, 4), 0u);  // the never-mapped first page
  EXPECT_TRUE(process->WriteMemory(low + 0x10, "xyz", 3));
  EXPECT_EQ(std::string(mem + 0x10, 3), "xyz");
  EXPECT_FALSE(process->WriteMemory(0x10, "xyz", 3));

  const auto region = process->QueryRegion(low + 0x10);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->allocation_base, low);
  EXPECT_EQ(region->state, static_cast<uint32_t>(MEM_COMMIT));

  // The event value of the crashed process becomes an event of ours.
  HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(event);
  auto dup = system->DuplicateEvent(*process, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event)));
  ASSERT_TRUE(dup);
  EXPECT_TRUE(dup->Signal());
  EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ::CloseHandle(event);
  EXPECT_FALSE(system->DuplicateEvent(*process, 0x7FFFFFF0));

  // A minidump with client pointers: the exception record and context live
  // in the low pages.
  auto* record = reinterpret_cast<EXCEPTION_RECORD*>(mem + 0x100);
  auto* context = reinterpret_cast<CONTEXT*>((reinterpret_cast<uintptr_t>(mem) + 0x200 + 15) & ~uintptr_t{15});
  auto* pointers = reinterpret_cast<EXCEPTION_POINTERS*>(mem + 0x40);
  std::memset(record, 0, sizeof *record);
  record->ExceptionCode = 0xC0000005;
  ::RtlCaptureContext(context);
  pointers->ExceptionRecord = record;
  pointers->ContextRecord = context;
  ASSERT_TRUE(process->CanWriteMiniDumps());
  qvwin::TempFolder dir;
  const std::u16string path = dir / u"self.dmp";
  {
    auto file = process->CreateMiniDumpFile(path);
    ASSERT_TRUE(file);
    const platform::MiniDumpException exception{::GetCurrentThreadId(), static_cast<uint32_t>(low + 0x40), true};
    EXPECT_EQ(process->WriteMiniDump(*file, ::GetCurrentProcessId(), 0x70, exception), 0u);
  }
  EXPECT_EQ(platform::ReadWholeFile(path).value_or("").substr(0, 4), "MDMP");
  EXPECT_FALSE(process->CreateMiniDumpFile(dir / u"no such folder\\x.dmp"));
  ::VirtualFree(mem, 0, MEM_RELEASE);
}

}  // namespace
