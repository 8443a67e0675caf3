// The two records a crashing browser process prepares for the reporter in its
// own memory, as the reporter holds them after copying them out.
//
// Both come from a process that has just crashed: every length, offset and
// string in them is untrusted. The parsers below check every bound and never
// read outside the bytes they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The crashed thread's registers in the 32-bit x86 CONTEXT layout (716 bytes).
// The raw bytes are kept whole (the minidump writer copies them unchanged);
// the accessors read the registers at their fixed offsets.
class X86Context {
 public:
  static constexpr size_t kSize = 716;
  // Offsets inside the record.
  static constexpr size_t kContextFlags = 0;
  static constexpr size_t kSegGs = 140, kSegFs = 144, kSegEs = 148, kSegDs = 152;
  static constexpr size_t kEdi = 156, kEsi = 160, kEbx = 164, kEdx = 168, kEcx = 172, kEax = 176;
  static constexpr size_t kEbp = 180, kEip = 184, kSegCs = 188, kEFlags = 192, kEsp = 196, kSegSs = 200;

  X86Context() { raw_.fill(0); }
  explicit X86Context(std::string_view bytes);  // the first kSize bytes; missing bytes are zero

  uint32_t Get(size_t offset) const;
  void Set(size_t offset, uint32_t value);

  uint32_t eax() const { return Get(kEax); }
  uint32_t ebx() const { return Get(kEbx); }
  uint32_t ecx() const { return Get(kEcx); }
  uint32_t edx() const { return Get(kEdx); }
  uint32_t esi() const { return Get(kEsi); }
  uint32_t edi() const { return Get(kEdi); }
  uint32_t ebp() const { return Get(kEbp); }
  uint32_t esp() const { return Get(kEsp); }
  uint32_t eip() const { return Get(kEip); }
  uint16_t fs() const { return static_cast<uint16_t>(Get(kSegFs)); }

  const std::array<uint8_t, kSize>& raw() const { return raw_; }

 private:
  std::array<uint8_t, kSize> raw_;
};

// ProcessCrashInfo: a variable-length block whose first four bytes give its
// whole length; strings inside are UTF-16, addressed by byte offsets from the
// block's start.
struct ProcessCrashInfo {
  static constexpr uint32_t kMaxLength = 0x100000;  // lengths must be below this
  static constexpr size_t kMinLength = 724;         // the fixed fields end here

  uint32_t length = 0;
  uint32_t substitute_stack_base = 0;   // 0 = none
  uint32_t substitute_stack_limit = 0;  // 0 = none
  uint32_t process_id = 0;
  uint32_t initial_thread_id = 0;
  uint32_t peb_address = 0;
  // The five strings, relocated into the local copy. Each ends at its first
  // NUL unit or at the block's end, whichever comes first.
  std::u16string app_name;
  std::u16string app_call_name;
  std::u16string third_string;
  std::u16string fourth_string;
  std::u16string module_path;
  bool show_ui = false;
  int32_t process_type = 0;
  uint32_t process_status = 0;

  // Parses a copied block. Nullopt when the length field differs from the
  // block's size, is kMaxLength or more, leaves out the fixed fields
  // (kMinLength), or when a string offset is not inside the block.
  static std::optional<ProcessCrashInfo> Parse(std::string_view block);
};

// CrashRecord: exactly 840 bytes.
struct CrashRecord {
  static constexpr size_t kSize = 840;
  static constexpr size_t kContextOffset = 104;
  static constexpr size_t kMaxExceptionParameters = 9;  // fit between 44 and 104

  uint32_t crashed_thread_id = 0;
  uint32_t teb_address = 0;
  uint32_t thread_crash_count = 0;
  uint64_t process_live_time = 0;
  // EXCEPTION_RECORD (32-bit layout).
  uint32_t exception_code = 0;
  uint32_t exception_flags = 0;
  uint32_t exception_nested_record = 0;
  uint32_t exception_address = 0;
  uint32_t exception_parameter_count = 0;  // as stored; may exceed the parameters kept
  std::array<uint32_t, kMaxExceptionParameters> exception_parameters{};
  X86Context context;
  uint32_t exception_pointers_address = 0;
  uint32_t crash_info_address = 0;
  uint32_t extended_info_address = 0;  // 0 = none
  uint64_t available_virtual_memory = 0;

  // Filled by the run flow after the copy: the extended-info text read from
  // the crashed process and the local ProcessCrashInfo block.
  std::u16string extended_info;
  ProcessCrashInfo crash_info;

  // The 840 bytes as read from the crashed process; nullopt when shorter.
  static std::optional<CrashRecord> Parse(std::string_view bytes);
  // The record laid out in its 840-byte form (test images and fuzzing build
  // records with it).
  std::string Serialize() const;
};
