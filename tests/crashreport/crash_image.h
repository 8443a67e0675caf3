// A crashed 32-bit browser process, built in memory: stack, TEB, PEB with its
// loader list, modules with code and symbols, the crash records, and the
// exception pointers a minidump writer follows. Tests change what they need
// and call Finish() to lay the records out in the image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crashreport/crash_record.h"
#include "crashreport/process_image.h"

namespace crashtest {

inline constexpr uint32_t kPid = 4242;
inline constexpr uint32_t kCrashedTid = 7;
inline constexpr uint32_t kInitTid = 5;
inline constexpr uint32_t kTeb = 0x7FFDE000;
inline constexpr uint32_t kPeb = 0x7FFD0000;
inline constexpr uint32_t kStackLimit = 0x00120000;
inline constexpr uint32_t kStackBase = 0x00130000;
inline constexpr uint32_t kHeap = 0x00250000;           // loader entries and names
inline constexpr uint32_t kRecordAddress = 0x00260000;  // CrashRecord
inline constexpr uint32_t kInfoAddress = 0x00261000;    // ProcessCrashInfo
inline constexpr uint32_t kPointersAddress = 0x00270000;
inline constexpr uint32_t kExtInfoAddress = 0x00280000;
inline constexpr uint64_t kEventValue = 0x44;
inline constexpr uint64_t kProcessHandle = 0x88;
// Where tests load the browser's program and ntdll.
inline constexpr uint32_t kExeBase = 0x00400000;
inline constexpr uint32_t kNtdllBase = 0x7C900000;
inline constexpr uint16_t kFsSelector = 0x3B;

struct TestSymbol {
  std::string name;
  uint32_t offset;
  std::string file;
  uint32_t line;
};

class CrashImage {
 public:
  CrashImage();

  // A module with a code region; its loader entry is linked in at Finish().
  void AddModule(uint32_t base, uint32_t size, const std::u16string& path, std::vector<TestSymbol> symbols = {},
                 bool loadable = true);
  // A return address inside a module: `offset` from its base, preceded by
  // the call instruction `call` (E8 rel32 by default).
  uint32_t ReturnSite(uint32_t base, uint32_t offset, const std::string& call = std::string("\xE8\x00\x00\x00\x00", 5));

  // Lays out a frame-pointer chain from ESP upwards: frame i holds the saved
  // frame pointer of frame i + 1 and return address `returns[i]`. EBP is set
  // to the first frame; returns the frame addresses.
  std::vector<uint32_t> BuildFrameChain(const std::vector<uint32_t>& returns, uint32_t first_frame = 0x0012F000,
                                        uint32_t spacing = 0x40);
  void Write32(uint32_t address, uint32_t value);

  // Writes CrashRecord, ProcessCrashInfo, the extended info and the exception
  // pointers into the image.
  void Finish();

  std::shared_ptr<ProcessImage> image;
  CrashRecord record;
  std::u16string app_name = u"QovaroBrowser";
  std::u16string app_call_name = u"QovaroBrowser.exe";
  std::u16string module_path = u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe";
  std::u16string extended_info;
  bool show_ui = true;
  int32_t process_type = 3;
  uint32_t process_status = 3;
  uint32_t substitute_stack_base = 0;
  uint32_t substitute_stack_limit = 0;

  // The ProcessCrashInfo block Finish() writes (tests may damage it after).
  std::string InfoBlock() const;

 private:
  struct LoaderModule {
    uint32_t base, size;
    std::u16string path;
  };
  std::vector<LoaderModule> loader_;
  uint32_t heap_used_ = 0;
  uint32_t Alloc(const std::string& bytes);
};

}  // namespace crashtest
