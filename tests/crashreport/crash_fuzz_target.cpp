/*
 * Turns one input either into an image file for the JSON parser or into a whole simulated process,
 * and reports the first result that breaks a bound. For the process, one cursor runs through the
 * input, so the order of the Take() calls decides which bytes become record, info block, stack,
 * TEB, heap and code. The readers of a crashed process then run over that memory. Some results are
 * checked for form and length, while others are only computed.
 */
#include "crash_fuzz_target.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "crashreport/crash_info.h"
#include "crashreport/process_image.h"
#include "crashreport/run_flow.h"
#include "crashreport/simulated_process.h"
#include "crashreport/stack_walk.h"

namespace {

// Fixed places of the simulated process; their contents come from the input.
constexpr uint32_t kStack = 0x00120000, kStackSize = 0x4000;
constexpr uint32_t kTeb = 0x7FFDE000;
constexpr uint32_t kHeap = 0x00250000, kHeapSize = 0x2000;
constexpr uint32_t kCode = 0x00400000, kCodeSize = 0x2000;

// `size` bytes of the input, starting at `at` and repeating it.
std::string Take(std::string_view in, size_t& at, size_t size) {
  std::string out(size, '\0');
  if (in.empty()) return out;
  // The modulo lets a short input fill a large region: with three bytes and `at` = 2, the indices
  // taken are 2, 0, 1, 2 and so on.
  for (size_t i = 0; i < size; ++i) out[i] = in[(at + i) % in.size()];
  at += size;
  return out;
}

}  // namespace

std::string FuzzCrashInput(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    const auto image = ProcessImage::FromJson(in);
    if (!image) return {};
    // The input may be spelled differently from what ToJson() writes, so the first writing is
    // compared with the second, not with `in`.
    const std::string again = image->ToJson();
    const auto back = ProcessImage::FromJson(again);
    if (!back || back->ToJson() != again) return "an accepted image does not survive its own file form";
    return {};
  }
  size_t at = 0;
  auto record = CrashRecord::Parse(Take(in, at, CrashRecord::kSize));
  const std::string block = Take(in, at, ProcessCrashInfo::kMinLength + 64);
  if (auto info = ProcessCrashInfo::Parse(block)) record->crash_info = *info;
  // These overwrite values taken from the input, so that the PEB and TEB lookups start in mapped
  // memory and the thread id matches the one thread added below.
  record->crash_info.peb_address = kHeap;
  record->teb_address = kTeb;
  record->crashed_thread_id = 1;

  auto image = std::make_shared<ProcessImage>();
  image->process_id = 1;
  image->AddRegion(kStack, Take(in, at, kStackSize));
  std::string teb = Take(in, at, 0x1000);
  // Mostly believable stack bounds, so that the walk gets going.
  if (data[0] & 2) {
    // TEB+4 is the upper end of the stack, 0x00124000, and TEB+8 its lower end, 0x00120000.
    const uint32_t bounds[2] = {kStack + kStackSize, kStack};
    teb.replace(4, 8, reinterpret_cast<const char*>(bounds), 8);
  }
  image->AddRegion(kTeb, teb);
  image->AddRegion(kHeap, Take(in, at, kHeapSize));
  image->AddRegion(kCode, Take(in, at, kCodeSize));
  image->threads.push_back({1, kTeb, record->context});
  image->modules.push_back({kCode, kCodeSize, u"C:\\fuzz\\m.dll", true, 0, 0, {{"f", kCode + 16, 0, "f.cc", 1}}});
  image->windows.push_back({0x10, 0, 1, u"Tramview.exe", true});
  image->windows.push_back({0x11, 0x10, 1, u"a", true});
  image->windows.push_back({0x12, 0x11, 1, u"b", true});

  SimulatedProcess process(image);
  std::string stack, signature;
  WalkStack(process, *record, stack, signature);
  size_t lines = 0;
  for (size_t i = 0; i < stack.size(); ++lines) {
    // `i` stands at the start of a line on each pass, because it moves past the CR LF found.
    if (stack.compare(i, 2, "0x") != 0 && stack.compare(i, 2, "0X") != 0) return "call-stack line without address";
    const size_t end = stack.find("\r\n", i);
    if (end == std::string::npos) return "call-stack line without CR LF";
    i = end + 2;
  }
  if (lines > kMaxStackFrames) return "more frames than the walk allows";
  if (std::count(signature.begin(), signature.end(), ';') > kSignatureFrames) return "signature of too many frames";
  ListModules(process, *record, u"C:\\nowhere-installed");
  const std::u16string code = CodeBytesText(process, *record);
  // 32 bytes at three characters each make 96.
  if (code.size() != 96 && code != u"(failed to read)") return "code bytes of the wrong length";
  TebBytesText(process, *record);
  DescribeWindows(process);
  // The modulo keeps the start inside the heap region, whose 0x2000 bytes hold at most 0x1000
  // UTF-16 units.
  const std::u16string text = ReadRemoteWideString(process, kHeap + (record->extended_info_address % kHeapSize));
  if (text.size() > kHeapSize / 2) return "a remote text longer than its memory";
  return {};
}
