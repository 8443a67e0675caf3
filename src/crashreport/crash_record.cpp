#include "crashreport/crash_record.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Le32(std::string_view b, size_t off) {
  if (off + 4 > b.size()) return 0;
  return static_cast<uint32_t>(static_cast<uint8_t>(b[off])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[off + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[off + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[off + 3])) << 24;
}

uint64_t Le64(std::string_view b, size_t off) {
  return static_cast<uint64_t>(Le32(b, off)) | static_cast<uint64_t>(Le32(b, off + 4)) << 32;
}

void Put32(std::string& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

void Put64(std::string& b, size_t off, uint64_t v) {
  Put32(b, off, static_cast<uint32_t>(v));
  Put32(b, off + 4, static_cast<uint32_t>(v >> 32));
}

// The UTF-16 text at byte `offset`, ending at the first NUL unit or at the
// block's end (a text cut by the end keeps what fits; an odd last byte is
// dropped).
std::u16string BlockString(std::string_view block, size_t offset) {
  std::u16string out;
  for (size_t i = offset; i + 2 <= block.size(); i += 2) {
    char16_t c = static_cast<char16_t>(static_cast<uint8_t>(block[i]) | static_cast<uint8_t>(block[i + 1]) << 8);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

}  // namespace

X86Context::X86Context(std::string_view bytes) {
  raw_.fill(0);
  std::memcpy(raw_.data(), bytes.data(), std::min(bytes.size(), kSize));
}

uint32_t X86Context::Get(size_t offset) const {
  if (offset + 4 > kSize) return 0;
  return static_cast<uint32_t>(raw_[offset]) | static_cast<uint32_t>(raw_[offset + 1]) << 8 |
         static_cast<uint32_t>(raw_[offset + 2]) << 16 | static_cast<uint32_t>(raw_[offset + 3]) << 24;
}

void X86Context::Set(size_t offset, uint32_t value) {
  if (offset + 4 > kSize) return;
  for (size_t i = 0; i < 4; ++i) raw_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::optional<ProcessCrashInfo> ProcessCrashInfo::Parse(std::string_view block) {
  if (block.size() < 4) return std::nullopt;
  ProcessCrashInfo info;
  info.length = Le32(block, 0);
  if (info.length >= kMaxLength || info.length != block.size() || info.length < kMinLength) return std::nullopt;
  info.substitute_stack_base = Le32(block, 8);
  info.substitute_stack_limit = Le32(block, 12);
  info.process_id = Le32(block, 16);
  info.initial_thread_id = Le32(block, 20);
  info.peb_address = Le32(block, 32);
  std::u16string* const strings[] = {&info.app_name, &info.app_call_name, &info.third_string,
                                     &info.fourth_string, &info.module_path};
  for (size_t i = 0; i < 5; ++i) {
    uint32_t offset = Le32(block, 684 + 4 * i);
    if (offset >= info.length) return std::nullopt;
    *strings[i] = BlockString(block, offset);
  }
  info.show_ui = block.size() > 712 && block[712] != 0;
  info.process_type = static_cast<int32_t>(Le32(block, 716));
  info.process_status = Le32(block, 720);
  return info;
}

std::optional<CrashRecord> CrashRecord::Parse(std::string_view b) {
  if (b.size() < kSize) return std::nullopt;
  CrashRecord r;
  r.crashed_thread_id = Le32(b, 0);
  r.teb_address = Le32(b, 4);
  r.thread_crash_count = Le32(b, 8);
  r.process_live_time = Le64(b, 12);
  r.exception_code = Le32(b, 24);
  r.exception_flags = Le32(b, 28);
  r.exception_nested_record = Le32(b, 32);
  r.exception_address = Le32(b, 36);
  r.exception_parameter_count = Le32(b, 40);
  for (size_t i = 0; i < kMaxExceptionParameters; ++i) r.exception_parameters[i] = Le32(b, 44 + 4 * i);
  r.context = X86Context(b.substr(kContextOffset, X86Context::kSize));
  r.exception_pointers_address = Le32(b, 820);
  r.crash_info_address = Le32(b, 824);
  r.extended_info_address = Le32(b, 828);
  r.available_virtual_memory = Le64(b, 832);
  return r;
}

std::string CrashRecord::Serialize() const {
  std::string b(kSize, '\0');
  Put32(b, 0, crashed_thread_id);
  Put32(b, 4, teb_address);
  Put32(b, 8, thread_crash_count);
  Put64(b, 12, process_live_time);
  Put32(b, 24, exception_code);
  Put32(b, 28, exception_flags);
  Put32(b, 32, exception_nested_record);
  Put32(b, 36, exception_address);
  Put32(b, 40, exception_parameter_count);
  for (size_t i = 0; i < kMaxExceptionParameters; ++i) Put32(b, 44 + 4 * i, exception_parameters[i]);
  std::memcpy(b.data() + kContextOffset, context.raw().data(), X86Context::kSize);
  Put32(b, 820, exception_pointers_address);
  Put32(b, 824, crash_info_address);
  Put32(b, 828, extended_info_address);
  Put64(b, 832, available_virtual_memory);
  return b;
}
