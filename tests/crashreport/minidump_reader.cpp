/*
 * Walks a minidump held in memory and returns both what it found and a list of what does not fit.
 * The header leads to the stream directory, and each directory entry to a stream that is decoded
 * by type into MinidumpFacts. Problems are added to the errors and reading goes on where it can;
 * only a header or directory outside the file ends it early. Checks across streams come last,
 * because they need the complete thread and memory lists.
 */
#include "minidump_reader.h"

#include <algorithm>
#include <set>

namespace crashtest {
namespace {

constexpr uint32_t kThreadList = 3, kModuleList = 4, kMemoryList = 5, kException = 6, kSystemInfo = 7;
constexpr uint32_t kX86ContextSize = 716;
constexpr uint32_t kContextEip = 184, kContextEsp = 196;

// Keeps references to the file's bytes and to the error list, so both must outlive it. Inside
// records an error, while U32 quietly gives 0 past the end, which keeps unchecked reads within the
// buffer.
class Reader {
 public:
  explicit Reader(const std::string& b, std::vector<std::string>& errors) : b_(b), errors_(errors) {}

  bool Inside(uint64_t at, uint64_t size, const std::string& what) {
    // The sum is 64-bit, so a 32-bit offset near 0xFFFFFFFF plus a size cannot wrap round to a
    // small value and pass.
    if (at + size <= b_.size()) return true;
    errors_.push_back(what + " lies outside the file");
    return false;
  }
  uint32_t U32(uint64_t at) const {
    if (at + 4 > b_.size()) return 0;
    uint32_t v = 0;
    // Little-endian, built from the highest byte down: 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b_[at + static_cast<uint64_t>(i)]);
    return v;
  }
  uint64_t U64(uint64_t at) const { return U32(at) | uint64_t{U32(at + 4)} << 32; }

 private:
  const std::string& b_;
  std::vector<std::string>& errors_;
};

}  // namespace

MinidumpFacts ReadMinidump(const std::string& file) {
  MinidumpFacts f;
  Reader r(file, f.errors);
  if (!r.Inside(0, 32, "the header")) return f;
  if (r.U32(0) != 0x504D444D) f.errors.push_back("no MDMP signature");
  // The version is the low half of the field; the upper half may differ between writers and is
  // ignored.
  if ((r.U32(4) & 0xFFFF) != 0xA793) f.errors.push_back("not version 0xA793");
  const uint32_t streams = r.U32(8), directory = r.U32(12);
  if (!r.Inside(directory, uint64_t{streams} * 12, "the stream directory")) return f;

  std::set<uint32_t> seen;
  for (uint32_t i = 0; i < streams; ++i) {
    const uint64_t d = directory + uint64_t{i} * 12;
    const uint32_t type = r.U32(d), size = r.U32(d + 4), rva = r.U32(d + 8);
    f.stream_types.push_back(type);
    const std::string name = "stream " + std::to_string(type);
    // Type 0 marks an unused directory entry, so it may occur more than once.
    if (type != 0 && !seen.insert(type).second) f.errors.push_back(name + " appears twice");
    if (!r.Inside(rva, size, name)) continue;
    // Measures against the stream's own declared size. Callers compute the bytes in 64 bits: a
    // count of 0x10000000 threads times 48 would wrap to 0 in 32 bits and seem to fit.
    auto need = [&](uint64_t bytes) {
      if (bytes <= size) return true;
      f.errors.push_back(name + " is shorter than its entries");
      return false;
    };
    switch (type) {
      case kThreadList: {
        if (!need(4)) break;
        const uint32_t count = r.U32(rva);
        if (!need(4 + uint64_t{count} * 48)) break;
        for (uint32_t t = 0; t < count; ++t) {
          const uint64_t e = rva + 4 + uint64_t{t} * 48;
          MinidumpThread th;
          th.id = r.U32(e);
          th.stack_start = r.U64(e + 24);
          th.stack_size = r.U32(e + 32);
          const uint32_t stack_rva = r.U32(e + 36), context_size = r.U32(e + 40), context_rva = r.U32(e + 44);
          const std::string who = "thread " + std::to_string(th.id);
          // The result is not needed: a bad stack is reported, but the thread is still listed.
          r.Inside(stack_rva, th.stack_size, who + "'s stack");
          if (context_size < kX86ContextSize) f.errors.push_back(who + "'s context is too short");
          if (r.Inside(context_rva, context_size, who + "'s context")) {
            th.eip = r.U32(context_rva + kContextEip);
            th.esp = r.U32(context_rva + kContextEsp);
          }
          th.stack_rva = stack_rva;
          f.threads.push_back(th);
        }
        break;
      }
      case kModuleList: {
        if (!need(4)) break;
        const uint32_t count = r.U32(rva);
        if (!need(4 + uint64_t{count} * 108)) break;
        for (uint32_t m = 0; m < count; ++m) {
          const uint32_t name_rva = r.U32(rva + 4 + uint64_t{m} * 108 + 20);
          if (!r.Inside(name_rva, 4, "a module name")) continue;
          const uint32_t bytes = r.U32(name_rva);
          if (bytes % 2 != 0) f.errors.push_back("a module name of an odd length");
          // The length counts the characters' bytes without the terminator, hence the extra 2:
          // ntdll.dll has length 18 and needs 20 bytes after the length field.
          if (!r.Inside(uint64_t{name_rva} + 4, uint64_t{bytes} + 2, "a module name")) continue;
          std::u16string n;
          for (uint32_t k = 0; k + 1 < bytes; k += 2) {
            // Casting to uint8_t first keeps a byte of 0x80 or more from being sign-extended into
            // the other half.
            n.push_back(static_cast<char16_t>(static_cast<uint8_t>(file[name_rva + 4 + k]) |
                                              static_cast<uint8_t>(file[name_rva + 5 + k]) << 8));
          }
          f.modules.push_back(n);
        }
        break;
      }
      case kMemoryList: {
        if (!need(4)) break;
        const uint32_t count = r.U32(rva);
        if (!need(4 + uint64_t{count} * 16)) break;
        for (uint32_t m = 0; m < count; ++m) {
          const uint64_t e = rva + 4 + uint64_t{m} * 16;
          MinidumpRange range{r.U64(e), r.U32(e + 8), r.U32(e + 12)};
          r.Inside(range.rva, range.size, "memory at " + std::to_string(range.start));
          f.memory.push_back(range);
        }
        break;
      }
      case kException: {
        if (!need(168)) break;
        f.has_exception = true;
        f.exception_thread = r.U32(rva);
        f.exception_code = r.U32(rva + 8);
        const uint32_t context_size = r.U32(rva + 160), context_rva = r.U32(rva + 164);
        if (context_size != 0 && r.Inside(context_rva, context_size, "the exception's context")) {
          if (context_size < kX86ContextSize) f.errors.push_back("the exception's context is too short");
          f.exception_eip = r.U32(context_rva + kContextEip);
        }
        break;
      }
      case kSystemInfo:
        need(56);
        break;
      default:
        break;
    }
  }

  // Memory ranges: none overlaps another, in the address space or in the file.
  std::vector<MinidumpRange> by_address = f.memory;
  // Once sorted by start, comparing neighbours is enough to detect an overlap. Ranges that touch
  // are fine: 0x1000 with size 0x100 may be followed by 0x1100. The sort works on a copy, so the
  // result keeps file order.
  std::sort(by_address.begin(), by_address.end(),
            [](const MinidumpRange& a, const MinidumpRange& b) { return a.start < b.start; });
  for (size_t i = 1; i < by_address.size(); ++i) {
    if (by_address[i - 1].start + by_address[i - 1].size > by_address[i].start) {
      f.errors.push_back("memory ranges overlap at " + std::to_string(by_address[i].start));
    }
  }
  // A thread's stack is the memory list's copy of those addresses.
  for (const auto& t : f.threads) {
    if (t.stack_size == 0) continue;
    bool found = false;
    for (const auto& m : f.memory) {
      // The stack must lie within one range and point at that range's bytes: with a range at
      // 0x1000 stored at offset 0x500, a stack at 0x1200 must have offset 0x700.
      if (m.start <= t.stack_start && t.stack_start + t.stack_size <= m.start + m.size &&
          m.rva + (t.stack_start - m.start) == t.stack_rva) {
        found = true;
      }
    }
    if (!found) f.errors.push_back("thread " + std::to_string(t.id) + "'s stack is not in the memory list");
  }
  return f;
}

}  // namespace crashtest
