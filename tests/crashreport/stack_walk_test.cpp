/*
 * Checks how a crashed thread's stack is turned into the text of a report and into a short
 * signature. Two tests call the byte matcher and the signature formatter directly. The rest fill a
 * CrashImage with modules, registers, return sites and frames, then run WalkStack over a
 * SimulatedProcess made from it. A walk follows the frame pointer chain while it holds and
 * otherwise scans the stack for return addresses, and the expected lines show which of the two
 * found a frame.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "crash_image.h"
#include "crashreport/simulated_process.h"
#include "crashreport/stack_walk.h"

namespace {

using namespace crashtest;

// Base of the third module, so offset 0x1234 in it is address 0x10001234.
constexpr uint32_t kOtherBase = 0x10000000;

// Splits at CRLF. Text that ends in CRLF gives no empty last element, and an empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    out.push_back(text.substr(at, end - at));
    // Must come before the step below: npos + 2 wraps round to 1, and the loop would go on from
    // there. The substr above copes with npos, since it clamps the count to the end of the text.
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

// The size passed in has to be the exact length of one call instruction. FF 14 24 is complete in
// three bytes, while FF 14 85 has a SIB byte that asks for a 32-bit displacement and so needs
// seven.
TEST(IsCallBeforeTest, RecognisesEachCallEncodingAtItsLengthOnly) {
  const struct {
    // Built with an explicit length, because several encodings contain zero bytes that would cut a
    // plain literal short.
    std::string bytes;
    bool is_call;
  } cases[] = {
      {std::string("\xE8\x10\x20\x30\x40", 5), true},       // call rel32
      {std::string("\xE8\x10\x20\x30", 4), false},
      {std::string("\xFF\xD0", 2), true},                   // call eax
      {std::string("\xFF\x15\x00\x10\x40\x00", 6), true},   // call [abs32]
      {std::string("\xFF\x15\x00\x10\x40", 5), false},
      {std::string("\xFF\x14\x85\x00\x10\x40\x00", 7), true},  // call [index*4 + disp32]
      {std::string("\xFF\x14\x85\x00\x10\x40", 6), false},
      {std::string("\xFF\x14\x24", 3), true},               // call [esp]
      {std::string("\xFF\x54\x24\x08", 4), true},           // call [esp + disp8]
      {std::string("\xFF\x94\x24\x00\x01\x00\x00", 7), true},  // call [esp + disp32]
      {std::string("\xFF\x50\x08", 3), true},               // call [eax + disp8]
      {std::string("\xFF\x90\x00\x01\x00\x00", 6), true},   // call [eax + disp32]
      {std::string("\xFF\x10", 2), true},                   // call [eax]
      {std::string("\xFF\xE0", 2), false},                  // jmp eax: reg field 4
      {std::string("\xFF\x14", 2), false},                  // SIB byte missing
      {std::string("\x90\xD0", 2), false},
      {std::string("\xE8", 1), false},
  };
  for (const auto& c : cases) {
    // The first byte goes through uint8_t before int in the message, or E8 could be sign-extended
    // and print as ffffffe8.
    EXPECT_EQ(IsCallBefore(c.bytes.size(), reinterpret_cast<const uint8_t*>(c.bytes.data())), c.is_call)
        << "bytes of length " << c.bytes.size() << " starting " << std::hex
        << static_cast<int>(static_cast<uint8_t>(c.bytes[0]));
  }
}

// The tail "::00001234;" is 11 characters long. For other modules it is cut off and the semicolon
// put back, so "ntdll.dll::00011a2b;" becomes "ntdll.dll;". The module name is matched without
// regard to letter case.
TEST(SignaturePieceTest, KeepsOffsetsOnlyForTheKeepOffsetModule) {
  const struct {
    std::string piece, expected;
  } cases[] = {
      {"Faultpost.exe::00001234;", "faultpost.exe::00001234;"},
      {"FAULTPOST.EXE::00001234;", "faultpost.exe::00001234;"},
      {"ntdll.dll::00011a2b;", "ntdll.dll;"},
      {"QovaroBrowser.exe::0000abcd;", "qovarobrowser.exe;"},
      {"", ""},
      {"Ab::00001;", "ab::00001;"},  // shorter than 11: unchanged but lower-cased
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessSignaturePiece(c.piece), c.expected) << c.piece;
}

class StackWalkTest : public ::testing::Test {
 protected:
  StackWalkTest() {
    // BrowserMain has a source file and line while RunLoop has none, which covers frame lines with
    // and without the part after the last colon.
    img.AddModule(kExeBase, 0x10000, u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe",
                  {{"BrowserMain", 0x1000, "browser_main.cc", 42}, {"RunLoop", 0x2000, "", 0}});
    img.AddModule(kNtdllBase, 0x10000, u"C:\\Windows\\system32\\ntdll.dll");  // no symbols
    // Added third, so the test that changes it later reaches it as modules[2]. Keep the order of
    // these calls.
    img.AddModule(kOtherBase, 0x10000, u"C:\\Windows\\system32\\Faultpost.exe", {}, /*loadable=*/false);
  }

  // Builds a new process and empty strings each time, so a test can alter img and walk again
  // without leftovers from the walk before.
  std::string Walk(std::string* signature = nullptr) {
    SimulatedProcess process(img.image);
    std::string stack, sig;
    WalkStack(process, img.record, stack, sig);
    if (signature) *signature = sig;
    return stack;
  }

  CrashImage img;
};

TEST_F(StackWalkTest, FramePointerChainGivesModuleSymbolAndSourceLines) {
  img.record.context.Set(X86Context::kEip, kNtdllBase + 0x1A2B);
  const uint32_t r0 = img.ReturnSite(kExeBase, 0x1010);
  const uint32_t r1 = img.ReturnSite(kExeBase, 0x2345);
  // The outermost frame's return address is where the walk ends: a frame is
  // only followed when it has a caller of its own.
  img.BuildFrameChain({r0, r1, img.ReturnSite(kExeBase, 0x3000)});
  std::string signature;
  const std::string stack = Walk(&signature);
  // Each line gives the module base and the offset in it: 0x1010 lies 0x10 into BrowserMain, and
  // 0x2345 lies 0x345 into RunLoop. The four arguments print in hex when a symbol is known and in
  // decimal when not, so 160 here is 0xA0.
  EXPECT_EQ(stack,
            "0x7C900000[1A2B] ntdll.dll: (160,161,162,163)\r\n"
            "0x00400000[1010] QovaroBrowser.exe: BrowserMain[+10](0xb0,0xb1,0xb2,0xb3) : browser_main.cc(42)\r\n"
            "0x00400000[2345] QovaroBrowser.exe: RunLoop[+345](0xc0,0xc1,0xc2,0xc3)\r\n");
  EXPECT_EQ(signature, "ntdll.dll;qovarobrowser.exe;qovarobrowser.exe;");
}

TEST_F(StackWalkTest, BrokenChainSwitchesToScanningForTheRestOfTheWalk) {
  img.record.context.Set(X86Context::kEip, kExeBase + 0x100);
  std::vector<uint32_t> returns;
  for (uint32_t i = 0; i < 6; ++i) returns.push_back(img.ReturnSite(kExeBase, 0x3000 + 0x100 * i));
  const auto frames = img.BuildFrameChain(returns);
  // The third frame's saved frame pointer points below it: the chain ends there.
  img.Write32(frames[2], frames[2] - 0x100);
  const auto lines = Lines(Walk());
  ASSERT_GE(lines.size(), 6u);
  // The case of the prefix marks the method: "0x" for a frame reached through the chain, "0X" for
  // one found by scanning. Once scanning starts, the walk must not go back to the chain.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 2), i < 3 ? "0x" : "0X") << i << ": " << lines[i];
  }
  // Scanning still finds every later return address, in order.
  EXPECT_NE(lines[3].find("[3200]"), std::string::npos) << lines[3];
  EXPECT_NE(lines[5].find("[3400]"), std::string::npos) << lines[5];
}

TEST_F(StackWalkTest, ScanRecognisesACallThroughAScaledIndexTable) {
  // EBP outside the stack: the walk starts scanning at ESP.
  img.record.context.Set(X86Context::kEip, kExeBase + 0x100);
  img.record.context.Set(X86Context::kEbp, 0x00001234);
  const uint32_t esp = img.record.context.esp();
  // Places the seven-byte scaled-index call before the return address. If the matcher missed that
  // form, this frame would be lost.
  const uint32_t ret = img.ReturnSite(kExeBase, 0x4000, std::string("\xFF\x14\x85\x00\x10\x40\x00", 7));
  // A word that is no return address (no call before it) comes first.
  img.Write32(esp + 0x10, kExeBase + 0x5000);
  img.Write32(esp + 0x24, ret);
  img.Write32(esp + 0x44, img.ReturnSite(kExeBase, 0x6000));  // its caller
  const auto lines = Lines(Walk());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 22), "0X00400000[100] Qovaro");
  // Had the word at esp + 0x10 been accepted, this line would show [5000].
  EXPECT_EQ(lines[1].substr(0, 16), "0X00400000[4000]");
}

TEST_F(StackWalkTest, UnknownAndUnloadableModulesAndTheKeepOffsetModule) {
  img.record.context.Set(X86Context::kEip, 0x00BAD000);  // not allocated
  const uint32_t r0 = img.ReturnSite(kOtherBase, 0x1234);
  img.BuildFrameChain({r0, img.ReturnSite(kExeBase, 0x2000)});
  std::string signature;
  const auto lines = Lines(Walk(&signature));
  ASSERT_EQ(lines.size(), 2u);
  // With no module there is no base to subtract, so the whole address is printed without a
  // bracketed offset.
  EXPECT_EQ(lines[0], "0x00BAD000<unknown module>: (160,161,162,163)");
  // Faultpost.exe's symbols cannot be loaded: no module known either.
  EXPECT_EQ(lines[1], "0x10001234<unknown module>: (176,177,178,179)");
  // Frames without a known module stay in the text but add nothing to the signature.
  EXPECT_EQ(signature, "");

  // Once loadable, its frame keeps its offset in the signature.
  img.image->modules[2].loadable = true;
  Walk(&signature);
  EXPECT_EQ(signature, "faultpost.exe::00001234;");
  // Only the path changes here, which shows that the file name, not the base or position, decides
  // whether the offset is kept.
  img.image->modules[2].path = u"C:\\Windows\\system32\\Other.exe";
  Walk(&signature);
  EXPECT_EQ(signature, "other.exe;");
}

TEST_F(StackWalkTest, NothingWhenTheStackCannotBeFound) {
  // EBP and ESP must both be bad, since a bad EBP alone only makes the walk scan from ESP. The
  // other cases cut the way to the thread information block, which FS points to on 32-bit Windows
  // and which holds the stack bounds.
  const struct {
    const char* what;
    std::function<void(CrashImage&)> damage;
  } cases[] = {
      {"EBP and ESP outside the stack",
       [](CrashImage& i) {
         i.record.context.Set(X86Context::kEbp, 0x1000);
         i.record.context.Set(X86Context::kEsp, 0x2000);
       }},
      {"unknown thread", [](CrashImage& i) { i.record.crashed_thread_id = 99; }},
      {"null FS selector", [](CrashImage& i) { i.record.context.Set(X86Context::kSegFs, 0); }},
      {"unreadable thread information block", [](CrashImage& i) { i.image->threads[0].fs_base = 0x00010000; }},
  };
  for (const auto& c : cases) {
    // A new image for each case keeps one kind of damage from hiding another. EIP lies in a known
    // module, yet not even that frame may be reported.
    CrashImage fresh;
    fresh.AddModule(kExeBase, 0x10000, u"C:\\x\\QovaroBrowser.exe");
    fresh.record.context.Set(X86Context::kEip, kExeBase + 0x10);
    fresh.BuildFrameChain({fresh.ReturnSite(kExeBase, 0x2000), fresh.ReturnSite(kExeBase, 0x3000)});
    c.damage(fresh);
    SimulatedProcess process(fresh.image);
    std::string stack, sig;
    WalkStack(process, fresh.record, stack, sig);
    EXPECT_EQ(stack, "") << c.what;
    EXPECT_EQ(sig, "") << c.what;
  }
}

TEST_F(StackWalkTest, WalkStopsAfterFiftyFramesAndSignsThirteen) {
  img.record.context.Set(X86Context::kEip, kExeBase + 0x100);
  std::vector<uint32_t> returns;
  for (uint32_t i = 0; i < 70; ++i) returns.push_back(img.ReturnSite(kExeBase, 0x3000 + 0x10 * i));
  img.BuildFrameChain(returns, 0x00120100, 0x20);
  std::string signature;
  const auto lines = Lines(Walk(&signature));
  // The EIP frame counts, so the fifty lines are that frame and 49 of the 70 return addresses.
  EXPECT_EQ(lines.size(), 50u);
  std::string thirteen;
  for (int i = 0; i < 13; ++i) thirteen += "qovarobrowser.exe;";
  // The signature stops at thirteen pieces although the text goes on to fifty frames.
  EXPECT_EQ(signature, thirteen);
}

}  // namespace
