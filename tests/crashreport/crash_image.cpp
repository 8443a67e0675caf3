/*
 * Builds the memory of a crashed process so that readers can follow its pointers from one
 * structure to the next. The constructor maps the fixed regions and fills a default record;
 * modules, call sites and stack frames are then added, and Finish() links the loader list and
 * copies the records in. `record` is separate from the image memory, so changes to it must come
 * before Finish() to be seen there. Modules added later are missing from the loader list.
 */
#include "crash_image.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace crashtest {
namespace {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  // The low byte goes first whatever the host's byte order: 0x00400000 becomes 00 00 40 00.
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }

// The two zero bytes are the terminator and count in size(), so lengths without it subtract 2.
std::string Wide(const std::u16string& s) { return text::ToUtf16LeBytes(s) + std::string(2, '\0'); }

}  // namespace

CrashImage::CrashImage() : image(std::make_shared<ProcessImage>()) {
  image->process_id = kPid;
  image->executable = u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe";
  image->events = {kEventValue};
  image->process_handles = {kProcessHandle};
  // EXPECT is used here because a failing ASSERT returns from the function, which a constructor
  // does not allow.
  EXPECT_TRUE(image->AddRegion(kStackLimit, std::string(kStackBase - kStackLimit, '\0')));
  EXPECT_TRUE(image->AddRegion(kTeb, std::string(0x1000, '\0')));
  EXPECT_TRUE(image->AddRegion(kPeb, std::string(0x1000, '\0')));
  EXPECT_TRUE(image->AddRegion(kHeap, std::string(0x10000, '\0')));
  EXPECT_TRUE(image->AddRegion(kRecordAddress, std::string(0x1000, '\0')));
  EXPECT_TRUE(image->AddRegion(kInfoAddress, std::string(0x1000, '\0')));
  EXPECT_TRUE(image->AddRegion(kPointersAddress, std::string(0x2000, '\0')));
  EXPECT_TRUE(image->AddRegion(kExtInfoAddress, std::string(0x3000, '\0')));
  // These are the stack's upper and lower ends and, at +0x18, the TEB's own address, which 32-bit
  // code reads through FS.
  Write32(kTeb + 4, kStackBase);
  Write32(kTeb + 8, kStackLimit);
  Write32(kTeb + 0x18, kTeb);
  ProcessImage::Thread crashed;
  crashed.id = kCrashedTid;
  crashed.fs_base = kTeb;
  image->threads.push_back(crashed);

  record.crashed_thread_id = kCrashedTid;
  record.teb_address = kTeb;
  record.thread_crash_count = 1;
  record.process_live_time = 123456;
  record.exception_code = 0xC0000005;
  record.exception_parameter_count = 2;
  // For an access violation the first parameter tells write (1) from read (0), and the second is
  // the address concerned.
  record.exception_parameters[0] = 1;
  record.exception_parameters[1] = 0x00000010;
  record.available_virtual_memory = 1500000000ull;
  record.context.Set(X86Context::kContextFlags, 0x0001003F);
  record.context.Set(X86Context::kSegFs, kFsSelector);
  record.context.Set(X86Context::kSegCs, 0x1B);
  record.context.Set(X86Context::kSegSs, 0x23);
  record.context.Set(X86Context::kEsp, 0x0012EF00);
  record.context.Set(X86Context::kEbp, 0x0012F000);
  record.context.Set(X86Context::kEax, 0x11111111);
  record.context.Set(X86Context::kEbx, 0x22222222);
  record.exception_pointers_address = kPointersAddress;
  record.crash_info_address = kInfoAddress;
}

void CrashImage::Write32(uint32_t address, uint32_t value) {
  const std::string b = Le32(value);
  ASSERT_TRUE(image->Write(address, b.data(), 4)) << std::hex << address;
}

uint32_t CrashImage::Alloc(const std::string& bytes) {
  const uint32_t at = kHeap + heap_used_;
  EXPECT_TRUE(image->Write(at, bytes.data(), bytes.size()));
  // Rounds up to a multiple of 8, so 13 bytes use 16 and the next block starts aligned. Nothing is
  // given back.
  heap_used_ += static_cast<uint32_t>((bytes.size() + 7) & ~size_t{7});
  return at;
}

void CrashImage::AddModule(uint32_t base, uint32_t size, const std::u16string& path, std::vector<TestSymbol> symbols,
                           bool loadable) {
  ASSERT_TRUE(image->AddRegion(base, std::string(size, '\x90'), base, true, false));
  ProcessImage::Module m;
  m.base = base;
  m.size = size;
  m.path = path;
  m.loadable = loadable;
  m.file_version = 0x0008000200640C5Dull;
  // Offsets count from the module's base and are stored as absolute addresses.
  for (auto& s : symbols) m.symbols.push_back({s.name, base + s.offset, 0, s.file, s.line});
  image->modules.push_back(std::move(m));
  loader_.push_back({base, size, path});
}

uint32_t CrashImage::ReturnSite(uint32_t base, uint32_t offset, const std::string& call) {
  const uint32_t ret = base + offset;
  // The call must end right where the return address begins. With base 0x00400000, offset 0x800
  // and the five-byte default, it fills 0x004007FB to 0x004007FF. The module has to be added
  // first, since its region receives these bytes.
  EXPECT_TRUE(image->Poke(ret - static_cast<uint32_t>(call.size()), call));
  return ret;
}

std::vector<uint32_t> CrashImage::BuildFrameChain(const std::vector<uint32_t>& returns, uint32_t first_frame,
                                                  uint32_t spacing) {
  std::vector<uint32_t> frames;
  // All addresses are worked out first, because each frame stores the address of the next.
  for (size_t i = 0; i < returns.size(); ++i) frames.push_back(first_frame + static_cast<uint32_t>(i) * spacing);
  for (size_t i = 0; i < returns.size(); ++i) {
    // The last frame saves 0, which ends the chain.
    Write32(frames[i], i + 1 < frames.size() ? frames[i + 1] : 0);
    Write32(frames[i] + 4, returns[i]);
    // Four recognisable argument words follow the return address: the third one of frame 1 is
    // 0xB2. A frame thus takes 24 bytes, and a smaller `spacing` would make frames overlap.
    for (uint32_t p = 0; p < 4; ++p) Write32(frames[i] + 8 + 4 * p, 0xA0 + static_cast<uint32_t>(i) * 0x10 + p);
  }
  record.context.Set(X86Context::kEbp, frames.empty() ? 0 : frames[0]);
  return frames;
}

std::string CrashImage::InfoBlock() const {
  std::string block(724, '\0');
  auto put = [&](size_t at, uint32_t v) { block.replace(at, 4, Le32(v)); };
  put(8, substitute_stack_base);
  put(12, substitute_stack_limit);
  put(16, kPid);
  put(20, kInitTid);
  put(32, kPeb);
  const std::u16string* strings[] = {&app_name, &app_call_name, &app_name, &app_name, &module_path};
  for (size_t i = 0; i < 5; ++i) {
    // Each slot holds the offset of its text from the start of the block, taken before the text is
    // appended. The first is 724; the default name takes 28 bytes with its terminator, so the
    // second is 752.
    put(684 + 4 * i, static_cast<uint32_t>(block.size()));
    block += Wide(*strings[i]);
  }
  block[712] = show_ui ? 1 : 0;
  put(716, static_cast<uint32_t>(process_type));
  put(720, process_status);
  // The total length is known only now that the texts are appended.
  put(0, static_cast<uint32_t>(block.size()));
  return block;
}

void CrashImage::Finish() {
  // Loader list: PEB+12 -> loader data; its load-order list head at +12.
  const uint32_t ldr = Alloc(std::string(0x30, '\0'));
  Write32(kPeb + 12, ldr);
  const uint32_t head = ldr + 12;
  std::vector<uint32_t> entries;
  for (const auto& m : loader_) {
    const std::string full = Wide(m.path);
    const size_t slash = m.path.rfind(u'\\');
    const std::string base_name = Wide(slash == std::u16string::npos ? m.path : m.path.substr(slash + 1));
    const uint32_t full_at = Alloc(full);
    const uint32_t base_at = Alloc(base_name);
    std::string e(72, '\0');
    e.replace(24, 4, Le32(m.base));
    e.replace(32, 4, Le32(m.size));
    // Both lengths are in bytes, first without the terminator and then with it: 16 and 18 for a
    // path of eight characters.
    e.replace(36, 2, Le16(static_cast<uint16_t>(full.size() - 2)));
    e.replace(38, 2, Le16(static_cast<uint16_t>(full.size())));
    e.replace(40, 4, Le32(full_at));
    e.replace(44, 2, Le16(static_cast<uint16_t>(base_name.size() - 2)));
    e.replace(46, 2, Le16(static_cast<uint16_t>(base_name.size())));
    e.replace(48, 4, Le32(base_at));
    entries.push_back(Alloc(e));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // The list is circular through the head, and the neighbours' addresses are needed, so linking
    // waits until every entry is allocated.
    Write32(entries[i], i + 1 < entries.size() ? entries[i + 1] : head);
    Write32(entries[i] + 4, i > 0 ? entries[i - 1] : head);
  }
  // With no modules the head points to itself, which is how an empty list looks.
  Write32(head, entries.empty() ? head : entries.front());
  Write32(head + 4, entries.empty() ? head : entries.back());

  // Exception pointers -> exception record and context copies.
  const uint32_t exc_record = kPointersAddress + 0x100;
  const uint32_t exc_context = kPointersAddress + 0x200;
  Write32(kPointersAddress, exc_record);
  Write32(kPointersAddress + 4, exc_context);
  const std::string raw = record.Serialize();
  // The exception record lies at byte 24 of the serialized form and is 80 bytes long.
  ASSERT_TRUE(image->Write(exc_record, raw.data() + 24, 80));
  ASSERT_TRUE(image->Write(exc_context, raw.data() + CrashRecord::kContextOffset, X86Context::kSize));
  // The thread's registers are kept in step with the record, including any changes made since
  // construction.
  image->threads[0].context = record.context;

  if (!extended_info.empty()) {
    record.extended_info_address = kExtInfoAddress + 0x10;
    const std::string w = Wide(extended_info);
    ASSERT_TRUE(image->Write(record.extended_info_address, w.data(), w.size()));
  }
  const std::string block = InfoBlock();
  ASSERT_TRUE(image->Write(kInfoAddress, block.data(), block.size()));
  // Serialized anew, because `raw` was made before extended_info_address was set.
  const std::string rec = record.Serialize();
  ASSERT_TRUE(image->Write(kRecordAddress, rec.data(), rec.size()));
}

}  // namespace crashtest
