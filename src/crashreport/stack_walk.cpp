/*
 * Turns the crashed thread's stack into call-stack text and a signature built from module names.
 * WalkStack seeds the state from the saved registers, then lets StackWalkStep move it one frame
 * outward at a time, while FormatFrame and ProcessSignaturePiece make the text. Scan mode lives in
 * that state and stays on once a broken chain has set it. Modules are loaded into the symbol
 * handler as their addresses turn up, so the steps must run between SymInitialize and SymCleanup.
 */
#include "crashreport/stack_walk.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "crashreport/remote_read.h"
#include "platform/text.h"

namespace {

using crashreport::Read32;

bool InStack(uint32_t address, uint32_t limit, uint32_t base) { return address >= limit && address <= base; }

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The keep-offset list: modules whose frames go into the signature with
// their offsets.
constexpr const char* kKeepOffsetModules[] = {"Faultpost.exe"};

}  // namespace

// Works out the length of the instruction and demands that it equal n. Accepted are E8 with its
// 32-bit displacement, and FF with 2 in the middle bits of the ModRM byte, the near indirect call.
// For FF 54 24 08, ModRM 0x54 gives mod 1 and rm 4: the SIB byte makes 3, the 8-bit displacement
// 4, so only n = 4 passes.
bool IsCallBefore(size_t n, const uint8_t* b) {
  if (n < 2) return false;
  if (b[0] == 0xE8) return n == 5;
  if (b[0] != 0xFF) return false;
  const uint8_t modrm = b[1];
  if (((modrm >> 3) & 7) != 2) return false;
  const int mod = modrm >> 6;
  const int rm = modrm & 7;
  if (mod == 3) return n == 2;
  if (mod == 0 && rm == 5) return n == 6;
  size_t expected = 2;
  if (rm == 4) {
    expected = 3;
    if (n < 3) return false;
    // Base 5 under mod 0 means no base register but a 32-bit displacement: 3 + 4 = 7.
    if (mod == 0 && (b[2] & 7) == 5) expected = 7;
  }
  if (mod == 1) expected += 1;
  if (mod == 2) expected += 4;
  return n == expected;
}

uint32_t ScanForReturnAddress(uint32_t start, uint32_t end, platform::RemoteProcess& process) {
  // 64-bit arithmetic keeps a + 8 from wrapping near the top of the address space.
  uint64_t a = start & ~3u;
  if (a + 8 > end) return 0;
  const uint64_t stop = std::min<uint64_t>(end, a + kMaxScanBytes);
  for (; a + 8 <= stop; a += 4) {
    uint32_t v = 0;
    if (!Read32(process, a + 4, v) || (v >> 16) == 0) continue;
    const auto region = process.QueryRegion(v & 0xFFFF0000u);
    if (!region || region->allocation_base == 0) continue;
    uint8_t before[7];
    if (v < 7 || process.ReadMemory(v - 7, before, 7) != 7) continue;
    // The length of the call is unknown, so each tail of the 7 bytes that ends right before v is
    // tried; n = 5 looks at before + 2, which is v - 5.
    for (size_t n = 7; n >= 2; --n) {
      // Returning a, not a + 4, lets the caller use it as a frame pointer, with the return address
      // at +4 and the arguments from +8.
      if (IsCallBefore(n, before + 7 - n)) return static_cast<uint32_t>(a);
    }
  }
  return 0;
}

uint32_t EnsureModuleLoaded(platform::RemoteProcess& process, uint32_t address) {
  if (const auto m = process.SymModuleAt(address)) return m->base;
  const auto region = process.QueryRegion(address);
  if (!region) return 0;
  const uint32_t base = region->allocation_base;
  const std::u16string file = process.ModuleFileName(base);
  process.SymLoadModule(file, base);
  return base;
}

bool StackWalkStep(uint32_t thread_id, const X86Context& context, StackWalkState& s,
                   platform::RemoteProcess& process) {
  const auto tib = process.ThreadSelectorBase(thread_id, context.fs());
  if (!tib) return false;
  uint8_t words[12];
  if (process.ReadMemory(*tib, words, 12) != 12) return false;
  auto word = [&](int i) {
    return static_cast<uint32_t>(words[4 * i]) | static_cast<uint32_t>(words[4 * i + 1]) << 8 |
           static_cast<uint32_t>(words[4 * i + 2]) << 16 | static_cast<uint32_t>(words[4 * i + 3]) << 24;
  };
  const uint32_t stack_base = word(1);
  const uint32_t stack_limit = word(2);

  // The first step keeps the crash's own program counter and only settles the frame: EBP if it
  // lies in the stack, else a scan from ESP, else none.
  if (s.virtual_frame == 0) {
    s.reserved = {0, 0, 0};
    s.virtual_frame = 1;
    if (!InStack(s.frame, stack_limit, stack_base)) {
      if (InStack(context.esp(), stack_limit, stack_base)) {
        s.reserved[0] = 1;
        s.frame = ScanForReturnAddress(context.esp(), stack_base, process);
      } else {
        s.frame = 0;
      }
    }
  } else {
    if (!InStack(s.frame, stack_limit, stack_base)) return false;
    s.program_counter = s.return_address;
    const uint32_t old = s.frame;
    s.frame = 0;
    if (!s.scan_mode()) {
      uint32_t saved = 0;
      // The saved EBP must lie above the old one, so the walk only moves towards the stack base
      // and cannot circle in damaged data.
      if (Read32(process, old, saved) && saved > old && saved > stack_limit && saved <= stack_base) {
        s.frame = saved;
        uint32_t ret = 0;
        // A return address below 0x10000 rejects the frame, which sends this step into the scan
        // below.
        if (Read32(process, static_cast<uint64_t>(saved) + 4, ret) && ret < 0x10000) s.frame = 0;
      }
    }
    if (s.frame == 0) {
      s.reserved[0] = 1;
      // Starting at old + 4 makes old + 8 the first word tested, so the return address just used,
      // at old + 4, is not found again.
      s.frame = static_cast<uint64_t>(old) + 8 >= stack_base
                    ? 0
                    : ScanForReturnAddress(old + 4, stack_base, process);
    }
  }

  if (s.frame != 0) {
    uint8_t b[24] = {};
    process.ReadMemory(s.frame, b, sizeof b);
    auto w = [&](int i) {
      return static_cast<uint32_t>(b[4 * i]) | static_cast<uint32_t>(b[4 * i + 1]) << 8 |
             static_cast<uint32_t>(b[4 * i + 2]) << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
    };
    s.return_address = w(1);
    for (int i = 0; i < 4; ++i) s.params[static_cast<size_t>(i)] = w(2 + i);
    EnsureModuleLoaded(process, s.program_counter);
    return true;
  }
  s.return_address = 0;
  s.params = {0, 0, 0, 0};
  return false;
}

void FormatFrame(platform::RemoteProcess& process, uint32_t address, uint32_t frame,
                 const std::array<uint32_t, 4>& p, std::string& line, std::string& piece) {
  (void)frame;  // part of the frame's description; the line does not show it
  EnsureModuleLoaded(process, address);
  char buf[300];
  line.clear();
  piece.clear();
  if (const auto module = process.SymModuleAt(address)) {
    const std::u16string& image = module->image_name;
    const size_t slash = image.rfind(u'\\');
    std::string name = text::ToUtf8(slash == std::u16string::npos ? image : image.substr(slash + 1));
    // With this cap the head of the line needs at most 10 + 10 + 1 + 255 + 2 = 278 characters and
    // fits buf.
    if (name.size() > 255) name.resize(255);
    std::snprintf(buf, sizeof buf, "0x%08X[%X] %s: ", module->base, address - module->base, name.c_str());
    line = buf;
    std::snprintf(buf, 260, "%s::%08x;", name.c_str(), address - module->base);
    piece = buf;
  } else {
    std::snprintf(buf, sizeof buf, "0x%08X<unknown module>: ", address);
    line = buf;
  }
  if (const auto symbol = process.SymbolAt(address)) {
    std::string name = symbol->name.substr(0, 4000);
    line += name;
    std::snprintf(buf, sizeof buf, "[+%X](0x%lx,0x%lx,0x%lx,0x%lx)", address - symbol->address,
                  static_cast<unsigned long>(p[0]), static_cast<unsigned long>(p[1]),
                  static_cast<unsigned long>(p[2]), static_cast<unsigned long>(p[3]));
    line += buf;
    if (const auto source = process.SourceLineAt(address)) {
      line += " : ";
      line += source->file.substr(0, 4000);
      std::snprintf(buf, sizeof buf, "(%d)", static_cast<int>(source->line));
      line += buf;
    }
    line += "\r\n";
  } else {
    std::snprintf(buf, sizeof buf, "(%d,%d,%d,%d)\r\n", static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]),
                  static_cast<int32_t>(p[2]), static_cast<int32_t>(p[3]));
    line += buf;
  }
}

std::string ProcessSignaturePiece(const std::string& raw) {
  std::string piece = LowerAscii(raw);
  // FormatFrame ends a piece with "::", eight digits and ";", 11 characters. "Foo.dll::0001a2b0;"
  // has 18, so the first 7 are the module and "foo.dll;" results. The empty piece of an unknown
  // module comes back as it is.
  if (piece.size() < 11) return piece;
  const std::string module = piece.substr(0, piece.size() - 11);
  for (const char* keep : kKeepOffsetModules) {
    if (module == LowerAscii(keep)) return piece;
  }
  return module + ";";
}

void WalkStack(platform::RemoteProcess& process, const CrashRecord& record, std::string& call_stack,
               std::string& signature) {
  process.SymInitialize();
  const X86Context context = record.context;  // the walk works on its own copy
  StackWalkState state;
  state.program_counter = context.eip();
  state.frame = context.ebp();
  int formatted = 0;
  std::string line, piece;
  for (int step = 0; step < kMaxStackFrames; ++step) {
    if (!StackWalkStep(record.crashed_thread_id, context, state, process)) break;
    // A zero program counter, as after a call through a null pointer, uses up a step but gives no
    // line; the next step continues from the return address.
    if (state.program_counter == 0) continue;
    FormatFrame(process, state.program_counter, state.frame, state.params, line, piece);
    // The leading "0x" becomes "0X" to mark a frame reached in scan mode.
    if (state.scan_mode() && line.size() > 2) line[1] = 'X';
    call_stack += line;
    if (formatted < kSignatureFrames) {
      signature += ProcessSignaturePiece(piece);
      ++formatted;
    }
  }
  process.SymCleanup();
}
