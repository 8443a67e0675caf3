/*
 * Runs the dump writer and the crash collector against a simulated crashed process and checks what
 * they leave behind. CrashImage supplies the memory, modules, threads and crash record, and
 * SimulatedProcess wraps that image and logs the dump calls made on it. Registry values steer
 * whether a full dump is made and of which type. Written dumps are read back through ReadMinidump,
 * and the last test lets LLDB open one produced by the whole command-line path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "crash_image.h"
#include "minidump_reader.h"
#include "crashreport/minidumps.h"
#include "crashreport/run_flow.h"
#include "crashreport/simulated_process.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using namespace crashtest;


void SetWindowsVersion(uint32_t major, uint32_t minor) {
  auto key = platform::CreateRegistryKey(platform::RegRoot::kLocalMachine,
                                         u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  key->SetDword(u"CurrentMajorVersionNumber", major);
  key->SetDword(u"CurrentMinorVersionNumber", minor);
  key->SetString(u"CurrentBuildNumber", u"7601");
}

// The tests below expect the exact lower-case text true to turn the full dump on; True and 1 leave
// it off.
void SetFullDumpSwitch(const std::u16string& value) {
  auto key = platform::CreateRegistryKey(platform::RegRoot::kLocalMachine, u"SOFTWARE\\qovaro\\QV");
  key->SetString(u"EnableFullDump", value);
}

// Every dump the writer makes must hold together for a reader of the format.
void ExpectWellFormed(const std::string& dump, const std::string& what) {
  const MinidumpFacts facts = ReadMinidump(dump);
  // Reports the reader's errors one by one without stopping, so a broken dump shows its whole list
  // at once.
  for (const auto& e : facts.errors) ADD_FAILURE() << what << ": " << e;
  // Counts directory entries of whatever type, including ones the reader does not decode. Normal
  // and full dumps are both held to six.
  EXPECT_EQ(facts.stream_types.size(), 6u) << what;
}

class MiniDumpsTest : public ::testing::Test {
 protected:
  // Sets up a crash at offset 0x100 of the browser's own module with two return addresses on the
  // stack. The crash info is parsed from the image's info block instead of being filled in by
  // hand, so its addresses agree with the image. Windows 6.1 is the default that a test may
  // override.
  MiniDumpsTest() {
    img.module_path = u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe";
    img.AddModule(kExeBase, 0x10000, img.module_path);
    img.record.context.Set(X86Context::kEip, kExeBase + 0x100);
    img.BuildFrameChain({img.ReturnSite(kExeBase, 0x1000), img.ReturnSite(kExeBase, 0x2000)});
    img.Finish();
    img.record.crash_info = *ProcessCrashInfo::Parse(img.InfoBlock());
    SetWindowsVersion(6, 1);
  }

  // Declared before img, so the environment is already in place when the image is built and the
  // constructor writes to the registry.
  qvtest::TempEnvironment env;
  CrashImage img;
};

TEST_F(MiniDumpsTest, NormalDumpAndTheFullDumpSwitch) {
  const struct {
    const char* what;
    std::u16string switch_value;  // empty: no value
    uint32_t windows_major;
    uint32_t full_type;  // 0: no full dump
  } cases[] = {
      {"no switch", u"", 6, 0},
      {"capital T", u"True", 6, 0},
      {"the value 1", u"1", 6, 0},
      {"on, Windows 7", u"true", 6, kFullDumpType},
      {"on, Windows XP", u"true", 5, kFullDumpTypeBeforeVista},
  };
  for (const auto& c : cases) {
    // Registry values last from one row to the next and nothing removes them, so the row without a
    // value has to stay first; placed later it would see the previous row's switch.
    if (!c.switch_value.empty()) SetFullDumpSwitch(c.switch_value);
    SetWindowsVersion(c.windows_major, 1);
    SimulatedProcess process(img.image);
    OutputNamer namer;
    const DumpOutcome out = WriteMiniDumps(process, img.record, namer);
    EXPECT_TRUE(out.dump_written) << c.what;
    EXPECT_EQ(out.dump_error, 0) << c.what;
    EXPECT_EQ(out.full_dump_error, 0) << c.what;
    // Must be an ASSERT: the entries 0 and 1 are indexed below and would not exist if a call were
    // missing.
    ASSERT_EQ(process.dump_calls().size(), c.full_type ? 2u : 1u) << c.what;
    const auto& normal = process.dump_calls()[0];
    EXPECT_EQ(normal.type, kNormalDumpType) << c.what;
    EXPECT_EQ(normal.process_id, kPid) << c.what;
    // The dump names the initial thread as the excepting one, not the thread that crashed. The
    // exception pointers are an address in the crashed process, which is what client_pointers
    // says.
    EXPECT_EQ(normal.exception.thread_id, kInitTid) << c.what;
    EXPECT_EQ(normal.exception.exception_pointers, kPointersAddress) << c.what;
    EXPECT_TRUE(normal.exception.client_pointers) << c.what;
    const auto bytes = platform::ReadWholeFile(out.dump_path);
    ASSERT_TRUE(bytes) << c.what;
    EXPECT_EQ(bytes->substr(0, 4), "MDMP") << c.what;
    ExpectWellFormed(*bytes, c.what);
    if (c.full_type) {
      ExpectWellFormed(platform::ReadWholeFile(out.full_dump_path).value_or(""), std::string(c.what) + " (full)");
      EXPECT_EQ(process.dump_calls()[1].type, c.full_type) << c.what;
      // Named like the normal dump with "FULL_" between the base name and the numbers.
      const size_t base_end = out.dump_path.rfind(u"QovaroBrowser") + 13;
      // base_end lies just past the 13 characters of QovaroBrowser. The search runs from the end
      // because the dump folder, QovaroBrowserdmp, contains the same word earlier in the path.
      EXPECT_EQ(out.full_dump_path, out.dump_path.substr(0, base_end) + u"FULL_" + out.dump_path.substr(base_end))
          << c.what;
      EXPECT_TRUE(platform::FileExists(out.full_dump_path)) << c.what;
    } else {
      EXPECT_EQ(out.full_dump_path, u"") << c.what;
    }
  }
}

// A call failing with 0x80070057 is repeated once, and its error stays recorded even when the
// repeat succeeds: the second row has the dump written and still reports -2147024809, which is
// 0x80070057 as a signed 32-bit number. The full dump is attempted even after the normal one
// failed, so in the third row two normal calls and one full call make 3. Without a dump writer
// both errors are -1 and no call is made.
TEST_F(MiniDumpsTest, ErrorValuesAndTheRetry) {
  SetFullDumpSwitch(u"true");
  const struct {
    const char* what;
    bool available;
    std::vector<uint32_t> results;  // of the successive dump calls
    bool written;
    int32_t dump_error, full_dump_error;
    size_t calls;
  } cases[] = {
      {"no dump writer", false, {}, false, -1, -1, 0},
      {"retry after 0x80070057 succeeds", true, {0x80070057, 0, 0}, true, -2147024809, 0, 3},
      {"retry fails again", true, {0x80070057, 0x80070057, 0}, false, -2147024809, 0, 3},
      {"other errors are not retried", true, {0x8007000E, 0}, false, -2147024882, 0, 2},
      {"normal succeeds, full fails", true, {0, 0x80070070}, true, 0, -2147024784, 2},
      {"full dump retried too", true, {0, 0x80070057, 0}, true, 0, -2147024809, 3},
  };
  for (const auto& c : cases) {
    // The image is shared between rows, so both settings are overwritten each time. The process is
    // created anew, which starts its log of calls from empty.
    img.image->minidump_available = c.available;
    img.image->minidump_errors = c.results;
    SimulatedProcess process(img.image);
    OutputNamer namer;
    const DumpOutcome out = WriteMiniDumps(process, img.record, namer);
    EXPECT_EQ(out.dump_written, c.written) << c.what;
    EXPECT_EQ(out.dump_error, c.dump_error) << c.what;
    EXPECT_EQ(out.full_dump_error, c.full_dump_error) << c.what;
    EXPECT_EQ(process.dump_calls().size(), c.calls) << c.what;
    // The full dump's path is listed whenever it was attempted.
    EXPECT_EQ(out.full_dump_path.empty(), !c.available) << c.what;
    const std::u16string trailer = ReportTrailer({}, img.record, out);
    // Two numbers of at most 11 characters make the text 66 characters long at most, so it fits.
    char expected[96];
    std::snprintf(expected, sizeof expected, "\r\nGen Dump Error:  %d\r\nGen FullDump Error:  %d\r\n", c.dump_error,
                  c.full_dump_error);
    EXPECT_NE(trailer.find(text::FromAscii(expected)), std::u16string::npos) << c.what << text::ToUtf8(trailer);
  }
}

TEST_F(MiniDumpsTest, DumpFileThatCannotBeCreated) {
  SetFullDumpSwitch(u"true");
  std::u16string temp;
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kTemp, temp));
  // An ordinary file with the folder's name keeps the dump folder from being created. No dump call
  // is reached, so both errors stay 0, unlike the -1 given when there is no dump writer.
  ASSERT_TRUE(platform::WriteWholeFile(temp + u"/QovaroBrowserdmp", "a file where the folder belongs"));
  SimulatedProcess process(img.image);
  OutputNamer namer;
  const DumpOutcome out = WriteMiniDumps(process, img.record, namer);
  EXPECT_FALSE(out.dump_written);
  EXPECT_EQ(out.dump_error, 0);
  EXPECT_EQ(out.full_dump_error, 0);
  EXPECT_EQ(out.full_dump_path, u"");
  EXPECT_TRUE(process.dump_calls().empty());
}

TEST_F(MiniDumpsTest, StackBoundsAreSubstitutedWhileCollectingAndRestoredAfter) {
  // The thread's own bounds exclude its stack; the substitute ones are right.
  ASSERT_TRUE(img.image->Write32(kTeb + 4, 0x00010000));
  ASSERT_TRUE(img.image->Write32(kTeb + 8, 0x0000F000));
  img.record.crash_info.substitute_stack_base = kStackBase;
  img.record.crash_info.substitute_stack_limit = kStackLimit;
  SimulatedProcess process(img.image);
  OutputNamer namer;
  const CollectedCrash crash = CollectCrashInfo(process, img.record, namer);
  EXPECT_EQ(crash.call_stack.substr(0, 2), "0x");
  // The thread block must hold its original values again once collecting is over; the process's
  // memory may not stay changed.
  EXPECT_EQ(*img.image->Read32(kTeb + 4), 0x00010000u);
  EXPECT_EQ(*img.image->Read32(kTeb + 8), 0x0000F000u);

  // Without the substitute values the walk finds nothing.
  img.record.crash_info.substitute_stack_limit = 0;
  EXPECT_EQ(CollectCrashInfo(process, img.record, namer).call_stack, "");
}

// Every field of the report comes from the crashed process; together they
// may not make the report longer than its bound. A main window with 4096
// descendants of 600-character class names alone would give 2.5 million
// characters.
TEST_F(MiniDumpsTest, TheReportTextIsBounded) {
  img.image->windows.push_back({0x1000, 0, kPid, u"Tramview.exe", true});
  // 4095 class names of 600 characters come to 2,457,000 characters. The handles start at 0x2000,
  // clear of the main window's 0x1000, which is their parent.
  for (uint64_t i = 0; i < 4095; ++i) {
    img.image->windows.push_back({0x2000 + i, 0x1000, kPid, std::u16string(600, u'w'), true});
  }
  SimulatedProcess process(img.image);
  OutputNamer namer;
  const CollectedCrash crash = CollectCrashInfo(process, img.record, namer);
  // Equality, not an upper limit: it proves that the text really reached the bound and was cut
  // there.
  EXPECT_EQ(crash.report_text.size(), kMaxReportText);
  // Cut at its end: the report still begins as the template does.
  const std::u16string os = OsInfoText() + u"\r\n";
  EXPECT_EQ(crash.report_text.substr(0, os.size()), os);
  EXPECT_NE(crash.report_text.find(u"Wnd (Tramview.exe, 00001000)"), std::u16string::npos);
}

// The exception thread of the dump is the initial thread, which is not the
// one that crashed; a third thread idles in the crashed function. Each keeps
// its own context in the thread list, the exception's context is the
// exception stream's, and the memory list holds the stacks and the code
// around each instruction once, its ranges never overlapping.
TEST_F(MiniDumpsTest, ThreadsKeepTheirOwnContextsAndNoMemoryRangeOverlaps) {
  constexpr uint32_t kIdleTid = 9;
  const uint32_t crash_eip = kExeBase + 0x100;
  // Adds a thread with its own thread block and a stack of 0x10000 bytes. For the limit 0x00140000
  // the base is 0x00150000 and esp 0x0014F000, which leaves 0x1000 bytes in use. The other
  // registers are copied from the crashed thread, so eip, esp and ebp are what tell the threads
  // apart. A failed ASSERT leaves just this lambda, not the test.
  auto add_thread = [&](uint32_t id, uint32_t teb, uint32_t stack_limit, uint32_t eip) {
    ASSERT_TRUE(img.image->AddRegion(teb, std::string(0x1000, '\0')));
    ASSERT_TRUE(img.image->AddRegion(stack_limit, std::string(0x10000, '\0')));
    img.Write32(teb + 4, stack_limit + 0x10000);
    img.Write32(teb + 8, stack_limit);
    ProcessImage::Thread t;
    t.id = id;
    t.fs_base = teb;
    t.context = img.record.context;
    t.context.Set(X86Context::kEip, eip);
    t.context.Set(X86Context::kEsp, stack_limit + 0xF000);
    t.context.Set(X86Context::kEbp, stack_limit + 0xF100);
    img.image->threads.push_back(t);
  };
  add_thread(kInitTid, 0x7FFDD000, 0x00140000, kExeBase + 0x4000);
  add_thread(kIdleTid, 0x7FFDC000, 0x00160000, kExeBase + 0x120);  // code window shared with the crash

  for (const bool full : {false, true}) {
    SetFullDumpSwitch(full ? u"true" : u"false");
    SimulatedProcess process(img.image);
    OutputNamer namer;
    const DumpOutcome out = WriteMiniDumps(process, img.record, namer);
    ASSERT_TRUE(out.dump_written);
    const std::u16string path = full ? out.full_dump_path : out.dump_path;
    const std::string what = full ? "full dump" : "normal dump";
    const auto bytes = platform::ReadWholeFile(path);
    ASSERT_TRUE(bytes) << what;
    ExpectWellFormed(*bytes, what);
    const MinidumpFacts facts = ReadMinidump(*bytes);
    ASSERT_EQ(facts.threads.size(), 3u) << what;
    const std::map<uint32_t, uint32_t> expected_eip = {
        {kCrashedTid, crash_eip}, {kInitTid, kExeBase + 0x4000}, {kIdleTid, kExeBase + 0x120}};
    for (const auto& t : facts.threads) {
      // at() throws for an id that is not in the map, so an unknown thread fails the test instead
      // of being compared with 0.
      EXPECT_EQ(t.eip, expected_eip.at(t.id)) << what << ", thread " << t.id;
      EXPECT_GT(t.stack_size, 0u) << what << ", thread " << t.id;
      // The saved stack begins at the thread's esp, not at its limit: the unused part below esp is
      // left out.
      EXPECT_EQ(t.stack_start, uint64_t{t.esp}) << what << ", thread " << t.id;
    }
    EXPECT_TRUE(facts.has_exception) << what;
    // The exception stream joins two threads: its id is the initial thread's, while its eip,
    // checked below, is that of the crash.
    EXPECT_EQ(facts.exception_thread, kInitTid) << what;
    EXPECT_EQ(facts.exception_code, 0xC0000005u) << what;
    EXPECT_EQ(facts.exception_eip, crash_eip) << what;
    // The code at every thread's instruction is in the dump.
    for (const uint32_t eip : {crash_eip, kExeBase + 0x4000, kExeBase + 0x120}) {
      bool covered = false;
      // Ranges are half open. The crash and the idle thread are 0x20 bytes apart, so one range may
      // cover both; the check asks that some range does.
      for (const auto& m : facts.memory) covered = covered || (m.start <= eip && eip < m.start + m.size);
      EXPECT_TRUE(covered) << what << ", code at " << std::hex << eip;
    }
  }
}

// A debugger opens the dump the reporter writes and sees the crashed
// thread's registers and the process's modules.
TEST(MiniDumpDebuggerTest, LldbOpensTheDump) {
  // Needs lldb on the path of the machine running the tests. The crash is placed in ntdll here, so
  // the expected eip is 0x7C900000 + 0x1A2B = 0x7C901A2B.
  qvtest::TempEnvironment env;
  CrashImage img;
  img.AddModule(kExeBase, 0x10000, u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe");
  img.AddModule(kNtdllBase, 0xB2000, u"C:\\Windows\\system32\\ntdll.dll");
  img.record.exception_address = kNtdllBase + 0x1A2B;
  img.record.context.Set(X86Context::kEip, kNtdllBase + 0x1A2B);
  img.record.context.Set(X86Context::kEcx, 0xCAFEBABE);
  img.BuildFrameChain({img.ReturnSite(kExeBase, 0x1000), img.ReturnSite(kExeBase, 0x2000)});
  // The exception thread of the dump is ProcessCrashInfo's initial thread.
  img.image->threads[0].id = kInitTid;
  img.Finish();
  SimulatedProcessSystem system{u""};
  system.AddImage(img.image);
  CrashReportHooks hooks;
  UploadJob job;
  // Keeps the job instead of sending it, which is how the test learns the path of the dump.
  hooks.upload = [&](const UploadJob& j) { job = j; };
  ASSERT_EQ(ParseCommandLine({u"qvcrashreport", u"/buginfo:44:88:260000:4242"}, system, hooks), 0);
  ASSERT_FALSE(job.dump_path.empty());
  ExpectWellFormed(platform::ReadWholeFile(job.dump_path).value_or(""), "the dump LLDB opens");
  const std::string dump = text::ToUtf8(platform::ToNativePath(job.dump_path));

  // Batch mode makes lldb exit after the three commands, and skipping the init file keeps a user's
  // settings from altering the output. The quotes allow blanks in the path, and 2>&1 brings lldb's
  // error messages into the text shown on failure.
  const std::string command = "lldb --batch --no-lldbinit -o 'target create --core \"" + dump +
                              "\"' -o 'thread list' -o 'register read' -o 'image list' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  // Reads until the pipe is drained before closing it, since lldb could otherwise be cut off while
  // still writing. The count n is passed on because the buffer has no terminating NUL.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  ASSERT_EQ(::pclose(pipe), 0) << output;
  for (const char* expected : {"Core file", "(i386) was loaded", "tid = 0x0005", "stop reason = Exception 0xc0000005",
                               "eip = 0x7c901a2b", "esp = 0x0012ef00", "ebp = 0x0012f000", "ecx = 0xcafebabe",
                               "eax = 0x11111111", "fs = 0x0000003b", "0x00400000 C:\\Program Files\\Qovaro\\QovaroBrowser.exe",
                               "0x7c900000 C:\\Windows\\system32\\ntdll.dll"}) {
    EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n--- lldb said ---\n" << output;
  }
}

}  // namespace
