/*
 * Builds a whole minidump in one growing byte buffer, where a buffer offset is also the file
 * offset (rva) that the format stores. It first collects stacks, code and exception data from the
 * image, then writes the header and an empty stream directory. Contexts, memory and strings
 * follow, and their offsets are noted. The streams come last, since they refer to those offsets,
 * and each fills the next directory slot when it is complete. Unreadable memory shortens or
 * empties an entry but does not stop the dump.
 */
#include "crashreport/minidump_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kMiscInfoStream = 15;
// Upper limit of 1 MiB for the stack bytes taken from one thread.
constexpr uint32_t kMaxStackBytes = 1u << 20;
// Half of these bytes lie before the instruction and half from it onward.
constexpr uint32_t kCodeBytesAround = 256;

// An append-only little-endian writer. U32(0x504D444D) stores 4D 44 4D 50, which reads "MDMP" in
// the file.
class Out {
 public:
  uint32_t pos() const { return static_cast<uint32_t>(b_.size()); }
  void U8(uint8_t v) { b_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Bytes(const void* p, size_t n) { b_.append(static_cast<const char*>(p), n); }
  void Zeros(size_t n) { b_.append(n, '\0'); }
  void Align(size_t a) {
    while (b_.size() % a) b_.push_back('\0');
  }
  // Overwrites four bytes that are already in the buffer, so `at + 4` must not pass its end. The
  // stream directory is filled this way.
  void Patch32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + static_cast<uint32_t>(i)] = static_cast<char>(v >> (8 * i));
  }
  // A MINIDUMP_STRING: byte length, UTF-16 units, terminating NUL.
  uint32_t String(const std::u16string& s) {
    Align(4);
    const uint32_t at = pos();
    // The length leaves out the NUL: "ab" gives 4, then 61 00 62 00 and 00 00.
    U32(static_cast<uint32_t>(s.size() * 2));
    for (char16_t c : s) U16(c);
    U16(0);
    return at;
  }
  // Moves the buffer out; the writer is finished after this.
  std::string Take() { return std::move(b_); }

 private:
  std::string b_;
};

struct Location {
  uint32_t size = 0, rva = 0;
};

struct MemoryRange {
  uint32_t start = 0;
  std::string bytes;
};

// The readable bytes of [start, start + size), cut at the first unreadable one.
MemoryRange ReadRange(const ProcessImage& image, uint32_t start, uint32_t size) {
  MemoryRange r;
  r.start = start;
  r.bytes.resize(size);
  // The buffer is sized for the whole request, then cut to what Read delivered. It is empty when
  // the first byte is unreadable.
  r.bytes.resize(image.Read(start, r.bytes.data(), size));
  return r;
}

uint32_t Le32(const std::string& b, size_t at) {
  // A value that does not fit in the string reads as zero.
  if (at + 4 > b.size()) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

struct ExceptionInfo {
  std::string record;  // 80 bytes of EXCEPTION_RECORD
  X86Context context;
};

std::optional<ExceptionInfo> ReadException(const ProcessImage& image, uint32_t pointers_address) {
  // EXCEPTION_POINTERS of a 32-bit process is two 4-byte pointers: the record, then the context.
  const auto record_ptr = image.Read32(pointers_address);
  const auto context_ptr = image.Read32(pointers_address + 4);
  if (!record_ptr || !context_ptr) return std::nullopt;
  ExceptionInfo info;
  info.record.resize(80);
  if (image.Read(*record_ptr, info.record.data(), 80) != 80) return std::nullopt;
  std::string context(X86Context::kSize, '\0');
  // Record and context must both be readable whole. Otherwise there is no exception data, and the
  // exception stream keeps only the thread id.
  if (image.Read(*context_ptr, context.data(), context.size()) != context.size()) return std::nullopt;
  info.context = X86Context(context);
  return info;
}

// The wanted ranges as a memory list: sorted, ranges that overlap or touch
// made one, each read again whole (the union of readable ranges that meet
// is readable). Empty ranges are dropped.
std::vector<MemoryRange> MergeRanges(const ProcessImage& image, std::vector<MemoryRange> wanted) {
  struct Span {
    // 64 bits wide, because a range that reaches the top of the address space ends at 0x100000000,
    // which would become 0 in 32 bits.
    uint64_t start, end;
  };
  std::vector<Span> spans;
  for (const auto& r : wanted) {
    if (!r.bytes.empty()) spans.push_back({r.start, uint64_t{r.start} + r.bytes.size()});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;
  for (const auto& s : spans) {
    // After sorting, only the last merged span can meet the next one. [0x1000, 0x1100) and
    // [0x1100, 0x1200) touch and become one span of 0x200 bytes; the maximum below keeps the
    // longer end when one span lies inside the other.
    if (!merged.empty() && s.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, s.end);
    } else {
      merged.push_back(s);
    }
  }
  std::vector<MemoryRange> out;
  for (const auto& s : merged) {
    MemoryRange r = ReadRange(image, static_cast<uint32_t>(s.start), static_cast<uint32_t>(s.end - s.start));
    if (!r.bytes.empty()) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::string BuildMinidump(const ProcessImage& image, uint32_t type, const platform::MiniDumpException& exception,
                          const std::optional<platform::OsVersion>& os) {
  const auto exc = ReadException(image, exception.exception_pointers);

  // Each thread keeps its own context; the exception's context is the
  // exception stream's alone (a debugger shows it for the exception thread).
  struct ThreadData {
    const ProcessImage::Thread* thread;
    MemoryRange stack;
  };
  // The stack of a thread whose bounds (from its TEB) hold `esp`: the bytes
  // from `esp` up, at most kMaxStackBytes.
  auto stack_at = [&](const ProcessImage::Thread& t, uint32_t esp) -> std::optional<MemoryRange> {
    // In a 32-bit TEB the stack base is at offset 4 and the limit at offset 8. Stacks grow down,
    // so the base is the upper, exclusive end: `esp` must be at or above the limit and below the
    // base.
    const auto stack_base = image.Read32(t.fs_base + 4);
    const auto stack_limit = image.Read32(t.fs_base + 8);
    if (!stack_base || !stack_limit || esp < *stack_limit || esp >= *stack_base) return std::nullopt;
    return ReadRange(image, esp, std::min(*stack_base - esp, kMaxStackBytes));
  };
  // The code around an instruction.
  auto code_at = [&](uint32_t eip) {
    // For 0x401000 the range is 0x400F80 up to 0x401080. An address below 128 starts at zero
    // instead of wrapping.
    const uint32_t from = eip >= kCodeBytesAround / 2 ? eip - kCodeBytesAround / 2 : 0;
    MemoryRange code = ReadRange(image, from, kCodeBytesAround);
    // ReadRange stops at the first unreadable byte, so an unreadable start, such as the page
    // before a function, yields nothing. The second try begins at the instruction itself.
    if (code.bytes.empty()) code = ReadRange(image, eip, kCodeBytesAround / 2);
    return code;
  };

  std::vector<ThreadData> threads;
  std::vector<MemoryRange> wanted;  // may overlap; merged below
  for (const auto& t : image.threads) {
    ThreadData d{&t, {}};
    const uint32_t esp = t.context.esp();
    if (auto stack = stack_at(t, esp)) {
      d.stack = std::move(*stack);
    } else {
      // The thread still reports its stack address, with a size of zero.
      d.stack.start = esp;
    }
    threads.push_back(std::move(d));
  }

  std::vector<MemoryRange> memory;
  const bool full = (type & kMiniDumpWithFullMemory) != 0;
  // A full dump takes the readable regions as they are; any other type takes just the stacks and
  // code that the contexts point at.
  if (full) {
    // The image's regions never overlap.
    for (const auto& [base, region] : image.regions()) {
      if (region.readable) memory.push_back({base, region.bytes});
    }
  } else {
    for (const auto& d : threads) {
      if (!d.stack.bytes.empty()) wanted.push_back(d.stack);
      wanted.push_back(code_at(d.thread->context.eip()));
    }
    if (exc) {
      // The stack and code the exception's context points at, whichever
      // thread's stack that is.
      for (const auto& t : image.threads) {
        if (auto stack = stack_at(t, exc->context.esp())) {
          wanted.push_back(std::move(*stack));
          break;
        }
      }
      wanted.push_back(code_at(exc->context.eip()));
    }
    memory = MergeRanges(image, std::move(wanted));
  }

  Out out;
  // Must equal the number of set_stream calls below. Each call uses the next 12-byte slot, so one
  // too many would overwrite the data behind the directory.
  constexpr uint32_t kStreams = 6;
  out.U32(kSignature);
  out.U32(kVersion);
  out.U32(kStreams);
  // The header is six 32-bit fields and one 64-bit field: 6 * 4 + 8 = 32.
  out.U32(32);  // directory right after the header
  out.U32(0);   // checksum
  out.U32(static_cast<uint32_t>(platform::NowUnixSeconds()));
  out.U64(type);
  const uint32_t directory = out.pos();
  out.Zeros(kStreams * 12);
  uint32_t stream_index = 0;
  // Call this right after a stream's last byte: the size is the current position minus `rva`, so
  // anything written in between would count as part of the stream.
  auto set_stream = [&](uint32_t stream_type, uint32_t rva) {
    const uint32_t at = directory + 12 * stream_index++;
    out.Patch32(at, stream_type);
    out.Patch32(at + 4, out.pos() - rva);
    out.Patch32(at + 8, rva);
  };

  // Contexts and memory first; the streams point at them.
  std::vector<Location> contexts;
  for (const auto& d : threads) {
    out.Align(4);
    // The position is taken after the alignment, so that it names the first context byte and not
    // the padding.
    contexts.push_back({X86Context::kSize, out.pos()});
    out.Bytes(d.thread->context.raw().data(), X86Context::kSize);
  }
  Location exception_context;
  if (exc) {
    out.Align(4);
    exception_context = {X86Context::kSize, out.pos()};
    out.Bytes(exc->context.raw().data(), X86Context::kSize);
  }
  std::vector<Location> memory_locations;
  for (const auto& m : memory) {
    out.Align(16);
    memory_locations.push_back({static_cast<uint32_t>(m.bytes.size()), out.pos()});
    out.Bytes(m.bytes.data(), m.bytes.size());
  }
  std::vector<Location> stack_locations;
  for (const auto& d : threads) {
    // A thread's stack descriptor points at its copy in the memory list.
    Location loc{0, 0};
    // Finds the memory entry that contains the start of the stack. In a normal dump the stack may
    // sit inside a larger merged range, in a full dump inside a region.
    for (size_t i = 0; i < memory.size(); ++i) {
      if (!d.stack.bytes.empty() && memory[i].start <= d.stack.start &&
          d.stack.start - memory[i].start < memory[i].bytes.size()) {
        // For a stack at 0x12F800 in an entry that starts at 0x12F000, this is 0x800, added to the
        // entry's rva.
        const uint32_t skip = d.stack.start - memory[i].start;
        // The size is cut at the end of the entry, since a stack in a full dump can run on into a
        // neighbouring region whose bytes are stored elsewhere in the file.
        loc = {static_cast<uint32_t>(std::min<size_t>(d.stack.bytes.size(), memory[i].bytes.size() - skip)),
               memory_locations[i].rva + skip};
        break;
      }
    }
    stack_locations.push_back(loc);
  }
  std::vector<uint32_t> module_names;
  // Names are written before the module list, because its entries hold their offsets and a string
  // inside the list would break the fixed entry size.
  for (const auto& m : image.modules) module_names.push_back(out.String(m.path));
  const uint32_t service_pack = out.String(os ? os->service_pack : u"Service Pack 1");

  // System information.
  out.Align(4);
  uint32_t rva = out.pos();
  out.U16(0);  // PROCESSOR_ARCHITECTURE_INTEL
  out.U16(6);  // processor level
  out.U16(0);  // revision
  out.U8(1);   // processors
  out.U8(1);   // VER_NT_WORKSTATION
  out.U32(os ? os->major : 6);
  out.U32(os ? os->minor : 1);
  out.U32(os ? os->build : 7601);
  out.U32(os ? os->platform_id : 2);
  out.U32(service_pack);
  out.U16(0);
  out.U16(0);
  out.Bytes("GenuineIntel", 12);  // vendor id as three words
  out.U32(0);                     // version information
  out.U32(0);                     // feature information
  out.U32(0);                     // AMD extended features
  set_stream(kSystemInfoStream, rva);

  // Miscellaneous information: the process id.
  rva = out.pos();
  // The structure's own size: three words and 12 zero bytes.
  out.U32(24);
  out.U32(1);  // MINIDUMP_MISC1_PROCESS_ID
  out.U32(image.process_id);
  out.Zeros(12);
  set_stream(kMiscInfoStream, rva);

  // Thread list.
  rva = out.pos();
  out.U32(static_cast<uint32_t>(threads.size()));
  for (size_t i = 0; i < threads.size(); ++i) {
    out.U32(threads[i].thread->id);
    out.U32(0);  // suspend count
    out.U32(0x20);  // NORMAL_PRIORITY_CLASS
    out.U32(0);
    out.U64(threads[i].thread->fs_base);  // TEB
    // The start address is written even when the location below is empty.
    out.U64(threads[i].stack.start);
    out.U32(stack_locations[i].size);
    out.U32(stack_locations[i].rva);
    out.U32(contexts[i].size);
    out.U32(contexts[i].rva);
  }
  set_stream(kThreadListStream, rva);

  // Module list.
  rva = out.pos();
  out.U32(static_cast<uint32_t>(image.modules.size()));
  for (size_t i = 0; i < image.modules.size(); ++i) {
    const auto& m = image.modules[i];
    out.U64(m.base);
    out.U32(m.size);
    out.U32(0);  // checksum
    out.U32(m.timestamp);
    out.U32(module_names[i]);
    // VS_FIXEDFILEINFO
    out.U32(0xFEEF04BD);
    out.U32(0x00010000);
    // The high half goes first: 0x0006000100020003 is written as 0x00060001, then 0x00020003.
    out.U32(static_cast<uint32_t>(m.file_version >> 32));
    out.U32(static_cast<uint32_t>(m.file_version));
    out.U32(static_cast<uint32_t>(m.file_version >> 32));  // product version
    out.U32(static_cast<uint32_t>(m.file_version));
    // The rest of VS_FIXEDFILEINFO: 6 words are written above, and 7 zero words complete its 13.
    out.Zeros(7 * 4);
    out.Zeros(8);   // CodeView record
    out.Zeros(8);   // misc record
    out.Zeros(16);  // reserved
  }
  set_stream(kModuleListStream, rva);

  // Memory list.
  rva = out.pos();
  out.U32(static_cast<uint32_t>(memory.size()));
  for (size_t i = 0; i < memory.size(); ++i) {
    out.U64(memory[i].start);
    out.U32(memory_locations[i].size);
    out.U32(memory_locations[i].rva);
  }
  set_stream(kMemoryListStream, rva);

  // Exception.
  rva = out.pos();
  out.U32(exception.thread_id);
  out.U32(0);
  if (exc) {
    // The parameter count comes from the crashed process and is limited to the 15 that the record
    // can hold; the last one ends at 20 + 15 * 4 = 80, the record's size.
    const uint32_t count = std::min<uint32_t>(Le32(exc->record, 16), 15);
    out.U32(Le32(exc->record, 0));   // code
    out.U32(Le32(exc->record, 4));   // flags
    // The record has 32-bit fields, while the dump stores addresses and parameters as 64 bits.
    out.U64(Le32(exc->record, 8));   // nested record
    out.U64(Le32(exc->record, 12));  // address
    out.U32(count);
    out.U32(0);
    // All 15 slots are written whatever the count, because the structure has a fixed size.
    for (uint32_t i = 0; i < 15; ++i) out.U64(i < count ? Le32(exc->record, 20 + 4 * i) : 0);
    out.U32(exception_context.size);
    out.U32(exception_context.rva);
  } else {
    // The same length as the other branch: 152 bytes of exception record and 8 bytes for the
    // context's location.
    out.Zeros(152 + 8);
  }
  set_stream(kExceptionStream, rva);

  return out.Take();
}
