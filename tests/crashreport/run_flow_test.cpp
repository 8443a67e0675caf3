/*
 * Drives the reporter's run from its command line to its exit code, against a simulated system in
 * place of real processes. An image is finished, added to a SimulatedProcessSystem and named by a
 * "/buginfo" argument; the run then reads the crash, writes its files, starts the upload, may show
 * the dialog, and signals the crashed process. Hooks stand in for the dialog, the upload and the
 * blue-screen mode, and the tests observe the run through them, the count of signals and the dump
 * folder. Uploads run on a thread that can outlive the run, so tests that hold one back must
 * release it and wait for it to end. Two tests at the end cover reading remote strings and parsing
 * the four values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/md5.h"
#include "crash_image.h"
#include "crashreport/run_flow.h"
#include "crashreport/simulated_process.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using namespace crashtest;

// Builds the argument with the event, handle and record address in hexadecimal and the process id
// in decimal, as the parser reads them. The defaults describe a crash that the reporter accepts,
// so a case overrides just the value it wants wrong. The longest result takes 63 bytes with its
// terminator, within the buffer.
std::u16string BugInfo(uint64_t event = kEventValue, uint64_t handle = kProcessHandle,
                       uint32_t record = kRecordAddress, uint32_t pid = kPid) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "/buginfo:%llx:%llx:%x:%u", static_cast<unsigned long long>(event),
                static_cast<unsigned long long>(handle), record, pid);
  return text::FromAscii(buf);
}

// Looks in the temporary folder of the environment in force at the call, so it has to be called
// while the case's own TempEnvironment is alive.
std::vector<std::u16string> DumpFolderFiles() {
  std::u16string temp;
  platform::GetKnownFolder(platform::KnownFolder::kTemp, temp);
  std::vector<std::u16string> names;
  for (const auto& e : platform::ListDirectory(temp + u"/QovaroBrowserdmp")) names.push_back(e.name);
  return names;
}

class RunFlowTest : public ::testing::Test {
 protected:
  // The instruction pointer lies 0x100 into the module and two return sites follow on the stack,
  // which gives the call stack known contents.
  RunFlowTest() {
    img.AddModule(kExeBase, 0x10000, u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe");
    img.record.context.Set(X86Context::kEip, kExeBase + 0x100);
    img.BuildFrameChain({img.ReturnSite(kExeBase, 0x1000), img.ReturnSite(kExeBase, 0x2000)});
  }

  // Runs the reporter on the image with `args` (the program name first).
  int Run(std::vector<std::u16string> args) {
    // Finish is left until here so that a test can still change img beforehand, as the upload test
    // does with the extended text.
    img.Finish();
    system.AddImage(img.image);
    args.insert(args.begin(), u"qvcrashreport.exe");
    return ParseCommandLine(args, system, hooks);
  }

  // Declared first, so the temporary environment exists before the other members and is removed
  // after them.
  qvtest::TempEnvironment env;
  CrashImage img;
  SimulatedProcessSystem system{u""};
  CrashReportHooks hooks;
};

// The switches are matched differently: "/buginfo" needs its exact case, while "/bsod" is accepted
// in capitals and with text after it. An incomplete "/buginfo" is passed over and the next
// argument is tried. Failures before the event is obtained leave it unsignalled; a bad record is
// found later, so it ends with 2 and a signal. In the last case only 839 bytes remain before the
// end of the region, too few for the record.
TEST_F(RunFlowTest, ExitCodesOfTheCommandLine) {
  // `signalled`: once the event is obtained, it is signalled on every way
  // out, so that the crashed process never waits for a reporter that gave up.
  const struct {
    const char* what;
    std::vector<std::u16string> args;
    int code;
    bool reported;
    bool signalled;
  } cases[] = {
      {"no arguments", {}, 2, false, false},
      {"only unknown arguments", {u"/foo", u"buginfo:1:2:3:4"}, 2, false, false},
      {"one value, then a complete one", {u"/buginfo:44", BugInfo()}, 0, true, true},
      {"other capitalisation of the crash switch", {u"/BugInfo:44:88:260000:4242"}, 2, false, false},
      {"blue-screen switch in capitals", {u"/BSOD"}, 7, false, false},
      {"blue-screen switch with more after it", {u"/bsodx", BugInfo()}, 7, false, false},
      {"process handle 0 opens the process by id", {BugInfo(kEventValue, 0)}, 0, true, true},
      {"process handle not granted", {BugInfo(kEventValue, 0x99)}, 2, false, false},
      {"unknown process", {BugInfo(kEventValue, 0, kRecordAddress, 77)}, 2, false, false},
      {"event not in the process", {BugInfo(0x45)}, 2, false, false},
      {"event value 0", {BugInfo(0)}, 2, false, false},
      {"record address 0", {BugInfo(kEventValue, kProcessHandle, 0)}, 2, false, true},
      {"record not readable", {BugInfo(kEventValue, kProcessHandle, 0x00990000)}, 2, false, true},
      {"record cut short by the end of its region", {BugInfo(kEventValue, kProcessHandle, kRecordAddress + 0x1000 - 839)}, 2, false, true},
  };
  for (const auto& c : cases) {
    qvtest::TempEnvironment case_env;
    CrashImage image;
    image.AddModule(kExeBase, 0x10000, u"C:\\x\\QovaroBrowser.exe");
    image.Finish();
    SimulatedProcessSystem sys{u""};
    sys.AddImage(image.image);
    CrashReportHooks h;
    // 7 is used by no other outcome in the table, so seeing it proves that the hook ran and that
    // its result became the exit code.
    h.blue_screen = [] { return 7; };
    std::vector<std::u16string> args = c.args;
    args.insert(args.begin(), u"qvcrashreport.exe");
    EXPECT_EQ(ParseCommandLine(args, sys, h), c.code) << c.what;
    EXPECT_EQ(sys.signals(), c.signalled ? 1 : 0) << c.what;
    EXPECT_EQ(DumpFolderFiles().empty(), !c.reported) << c.what;
  }
}

// The block's own length field comes from the crashed process, so it is checked before use:
// 0xFFFFF is accepted and 0x100000 is refused. A smaller length must still be readable and must
// cover the fixed fields, and a string offset has to be below the length, not equal to it.
TEST_F(RunFlowTest, ProcessCrashInfoBounds) {
  const struct {
    const char* what;
    uint32_t length;      // written into the length field; 0: keep
    int bad_offset;       // index of a string offset set to the block length, -1: none
    int code;
  } cases[] = {
      {"well formed", 0, -1, 0},
      {"length 0x100000", 0x100000, -1, 2},
      {"length 0xFFFFF", 0xFFFFF, -1, 0},
      {"length beyond the readable memory", 0x20000, -1, 2},
      {"application name offset equals the length", 0, 0, 2},
      {"module path offset equals the length", 0, 4, 2},
      {"length that leaves out the fixed fields", 8, -1, 2},
      {"length just short of the fixed fields", 723, -1, 2},
  };
  for (const auto& c : cases) {
    qvtest::TempEnvironment case_env;
    CrashImage image;
    image.AddModule(kExeBase, 0x10000, u"C:\\x\\QovaroBrowser.exe");
    if (c.length == 0xFFFFF) {
      // A big block in a region of its own.
      ASSERT_TRUE(image.image->AddRegion(0x01000000, std::string(0x100000, '\0')));
      image.record.crash_info_address = 0x01000000;
    }
    // Finish writes a well-formed block. The copy taken next is damaged and written over it, so
    // each refused case differs from a good crash in one respect only.
    image.Finish();
    std::string block = image.InfoBlock();
    const uint32_t length = c.length ? c.length : static_cast<uint32_t>(block.size());
    // The block is padded with zeros to the length it claims.
    if (c.length == 0xFFFFF) block.resize(0xFFFFF, '\0');
    // Stores a 32-bit value in little-endian order, so 0x20000 becomes the bytes 00 00 02 00.
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) block[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    put(0, length);
    // The string offsets start at byte 684 with four bytes each, so index 4, the module path, is
    // at 700.
    if (c.bad_offset >= 0) put(684 + 4 * static_cast<size_t>(c.bad_offset), length);
    ASSERT_TRUE(image.image->Write(image.record.crash_info_address, block.data(), block.size()));
    SimulatedProcessSystem sys{u""};
    sys.AddImage(image.image);
    std::vector<std::u16string> args{u"qvcrashreport.exe", BugInfo()};
    EXPECT_EQ(ParseCommandLine(args, sys, CrashReportHooks{}), c.code) << c.what;
    // The event was obtained in every case: a refused block releases the
    // crashed process too, without any output.
    EXPECT_EQ(sys.signals(), 1) << c.what;
    EXPECT_EQ(DumpFolderFiles().empty(), c.code != 0) << c.what;
  }
}

// Arguments take effect in order: "/silence" suppresses the dialog only for a "/buginfo" that
// comes after it. The browser is started again only if the dialog was shown, the user chose it and
// the image names an executable.
TEST_F(RunFlowTest, DialogEventAndReopen) {
  const struct {
    const char* what;
    std::vector<std::u16string> args;
    bool show_ui;
    bool choose_reopen;
    std::u16string executable;
    bool dialog_shown;
    bool started;
  } cases[] = {
      {"shown and reopened", {BugInfo()}, true, true, u"C:\\B\\browser.exe", true, true},
      {"silence before", {u"/silence", BugInfo()}, true, false, u"C:\\B\\browser.exe", false, false},
      {"silence after the run's argument", {BugInfo(), u"/silence"}, true, false, u"C:\\B\\browser.exe", true, false},
      {"show-UI flag 0", {BugInfo()}, false, true, u"C:\\B\\browser.exe", false, false},
      {"reopen without an executable path", {BugInfo()}, true, true, u"", true, false},
  };
  for (const auto& c : cases) {
    qvtest::TempEnvironment case_env;
    CrashImage image;
    image.AddModule(kExeBase, 0x10000, u"C:\\x\\QovaroBrowser.exe");
    image.show_ui = c.show_ui;
    image.image->executable = c.executable;
    image.Finish();
    SimulatedProcessSystem sys{u""};
    sys.AddImage(image.image);
    CrashReportHooks h;
    int dialogs = 0;
    // Starts at -1 so that a dialog that never ran can't pass for one that ran before any signal.
    int signals_when_dialog_ran = -1;
    CrashDialogRequest seen;
    h.dialog = [&](const CrashDialogRequest& r) {
      ++dialogs;
      signals_when_dialog_ran = sys.signals();
      // The request is copied because the reference may not outlive the call, and the paths are
      // checked after the run.
      seen = r;
      return c.choose_reopen;
    };
    std::vector<std::u16string> args = c.args;
    args.insert(args.begin(), u"qvcrashreport.exe");
    EXPECT_EQ(ParseCommandLine(args, sys, h), 0) << c.what;
    EXPECT_EQ(dialogs, c.dialog_shown ? 1 : 0) << c.what;
    EXPECT_EQ(sys.signals(), 1) << c.what;
    if (c.dialog_shown) {
      EXPECT_EQ(signals_when_dialog_ran, 0) << c.what << ": the event is signalled after the dialog";
      EXPECT_TRUE(platform::FileExists(seen.report_path)) << c.what;
      EXPECT_TRUE(platform::FileExists(seen.dump_path)) << c.what;
      EXPECT_EQ(seen.process_type, 3) << c.what;
    }
    if (c.started) {
      ASSERT_EQ(sys.started().size(), 1u) << c.what;
      // The path is quoted, since a folder name may contain spaces, and nothing is added after it.
      EXPECT_EQ(sys.started()[0], u"\"" + c.executable + u"\"") << c.what;
    } else {
      EXPECT_TRUE(sys.started().empty()) << c.what;
    }
  }
}

// The upload hook blocks until the test lets it go, while the run waits only 20 ms. The run must
// therefore return 0 with the thread still outstanding. The job is inspected only after the thread
// has ended.
TEST_F(RunFlowTest, UploadJobCarriesTheReportAndTheWaitIsBounded) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> finished{false};
  UploadJob job;
  hooks.upload_wait_ms = 20;
  // The hook refers to locals of this test and runs on the upload thread. The test has to wait
  // until that thread is gone before it returns, or the hook would touch destroyed objects.
  hooks.upload = [&](const UploadJob& j) {
    {
      std::unique_lock<std::mutex> lock(m);
      // Copied so that the job can be examined after the upload has ended.
      job = j;
      cv.wait(lock, [&] { return release; });
    }
    finished = true;
  };
  img.extended_info = u"renderer hung";
  ASSERT_EQ(Run({BugInfo()}), 0);
  // The run returned while the upload is still held.
  EXPECT_TRUE(UploadThreadOutstanding());
  EXPECT_EQ(system.signals(), 1);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
    cv.notify_all();
  }
  while (!finished || UploadThreadOutstanding()) std::this_thread::yield();

  EXPECT_EQ(job.report_text, job.report_text_copy);
  EXPECT_TRUE(platform::FileExists(job.report_path));
  EXPECT_TRUE(platform::FileExists(job.dump_path));
  EXPECT_EQ(job.full_dump_path, u"");
  EXPECT_EQ(job.dump_error, 0);
  EXPECT_EQ(job.record.crash_info.app_call_name, u"QovaroBrowser.exe");
  EXPECT_EQ(job.record.extended_info, u"renderer hung");
  // The expected text is 36 characters long. It shows the module base and the offset 0x100 that
  // the fixture set as the instruction pointer.
  EXPECT_EQ(job.call_stack.substr(0, 36), "0x00400000[100] QovaroBrowser.exe: (");
  const std::string hex = text::BytesToHex(std::string_view(reinterpret_cast<const char*>(job.digest.data()), 16), true);
  // The digest handed to the upload must be the one printed in the report, so that the server and
  // a reader see the same signature.
  EXPECT_NE(job.report_text.find(u"Crash Signature: " + text::FromAscii(hex) + u"\r\n"), std::u16string::npos);
  const auto file = platform::ReadWholeFile(job.report_path);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "\xEF\xBB\xBF" + text::ToUtf8(job.report_text));
  EXPECT_NE(job.report_text.find(u"Extended Info:\r\nrenderer hung\r\n"), std::u16string::npos);
}

// The crashed process is released before the reporter waits for its upload:
// each upload here waits for the event and gives up only at a deadline far
// beyond any normal run, so a reporter that signalled after the upload's
// wait would leave it unsignalled.
TEST_F(RunFlowTest, TheEventIsSignalledBeforeTheUploadIsWaitedFor) {
  const struct {
    const char* what;
    bool show_ui;
    bool silent;
  } cases[] = {
      {"dialog shown", true, false},
      {"silent", true, true},
      {"show-UI flag 0", false, false},
  };
  for (const auto& c : cases) {
    qvtest::TempEnvironment case_env;
    CrashImage image;
    image.AddModule(kExeBase, 0x10000, u"C:\\x\\QovaroBrowser.exe");
    image.show_ui = c.show_ui;
    image.Finish();
    SimulatedProcessSystem sys{u""};
    sys.AddImage(image.image);
    CrashReportHooks h;
    // Longer than the 30 seconds that the hook waits for the signal. If the run signalled only
    // after this wait, the hook would give up first and leave seen false.
    h.upload_wait_ms = 60000;
    h.dialog = [](const CrashDialogRequest&) { return false; };
    std::atomic<bool> seen{false};
    h.upload = [&](const UploadJob&) { seen = sys.WaitForSignal(std::chrono::seconds(30)); };
    std::vector<std::u16string> args{u"qvcrashreport.exe"};
    // Has to come before the "/buginfo" argument to have an effect on it.
    if (c.silent) args.push_back(u"/silence");
    args.push_back(BugInfo());
    EXPECT_EQ(ParseCommandLine(args, sys, h), 0) << c.what;
    EXPECT_TRUE(seen) << c.what << ": the upload was still waiting for the event";
    EXPECT_EQ(sys.signals(), 1) << c.what;
    // The upload ended within the wait, so no thread is left to use this case's locals.
    EXPECT_FALSE(UploadThreadOutstanding()) << c.what;
  }
}

// Whatever throws during a run, the program's barrier turns it into the
// failure exit code, and the crashed process is released exactly once, also
// while an upload thread still runs.
TEST_F(RunFlowTest, AnExceptionEndsTheRunAsAFailureAndStillReleasesTheCrashedProcess) {
  // The dialog cases throw after the event was obtained, so one signal is due. Blue-screen mode
  // has no crashed process, so there is nothing to signal.
  const struct {
    const char* what;
    std::function<bool(const CrashDialogRequest&)> dialog;
    std::function<int()> blue_screen;
    std::vector<std::u16string> args;
    int signals;
  } cases[] = {
      {"allocation failure in the dialog", [](const CrashDialogRequest&) -> bool { throw std::bad_alloc(); }, {},
       {BugInfo()}, 1},
      {"other exception in the dialog",
       [](const CrashDialogRequest&) -> bool { throw std::runtime_error("dialog"); }, {}, {BugInfo()}, 1},
      {"blue-screen mode", {}, []() -> int { throw std::bad_alloc(); }, {u"/bsod"}, 0},
  };
  for (const auto& c : cases) {
    qvtest::TempEnvironment case_env;
    CrashImage image;
    image.AddModule(kExeBase, 0x10000, u"C:\\x\\QovaroBrowser.exe");
    image.Finish();
    SimulatedProcessSystem sys{u""};
    sys.AddImage(image.image);
    // The upload holds until released, so it still runs when the run unwinds.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = gate->get_future().share();
    CrashReportHooks h;
    // The future is captured by value, so the upload thread keeps its own share of it and depends
    // on no local of this loop.
    h.upload = [released](const UploadJob&) { released.wait(); };
    h.dialog = c.dialog;
    h.blue_screen = c.blue_screen;
    std::vector<std::u16string> args = c.args;
    args.insert(args.begin(), u"qvcrashreport.exe");
    // These cases call RunReporter and not ParseCommandLine, because the exception must be turned
    // into an exit code by the time the call returns.
    EXPECT_EQ(RunReporter(args, sys, h), kExitNoRun) << c.what;
    // Checked while the gate is still closed, so the signal can't be a result of the upload having
    // finished.
    EXPECT_EQ(sys.signals(), c.signals) << c.what;
    gate->set_value();
    while (UploadThreadOutstanding()) std::this_thread::yield();
  }
}

TEST(ReadRemoteWideStringTest, EndsAtNulAtAFailedReadOrAtTheBound) {
  auto image = std::make_shared<ProcessImage>();
  // The region covers 0x10000 to 0x12FFF. Filling it with a non-zero byte means that a string ends
  // only where the test writes a terminator or where the memory stops.
  ASSERT_TRUE(image->AddRegion(0x10000, std::string(0x3000, 'a')));  // "慡" units, no NUL
  const std::string hello = text::ToUtf16LeBytes(u"hello") + std::string(2, '\0');
  // The first three characters fill the six bytes up to 0x11000; the other two and the terminator
  // are on the next page, so the reader has to join two pages.
  ASSERT_TRUE(image->Write(0x10FFA, hello.data(), hello.size()));  // across a page boundary
  ASSERT_TRUE(image->Write(0x11801, hello.data(), hello.size()));  // odd address
  SimulatedProcess process(image);
  EXPECT_EQ(ReadRemoteWideString(process, 0x10FFA), u"hello");
  EXPECT_EQ(ReadRemoteWideString(process, 0x11801), u"hello");
  // No terminator before the region ends: the text ends with the last page read.
  EXPECT_EQ(ReadRemoteWideString(process, 0x12FFC), std::u16string(2, u'\x6161'));
  // Nothing is mapped at this address. A failed first read gives an empty string and not an error.
  EXPECT_EQ(ReadRemoteWideString(process, 0x20000), u"");
}

}  // namespace

namespace {

// The first three values are hexadecimal, with or without 0x, and the last is decimal. Spaces
// before a value and text after the last one are tolerated, but a wrong separator or a value
// without digits refuses the whole argument, so a caller never sees a partial result. Zero is a
// valid handle here; the run treats it as a request to open the process by its id.
TEST(BugInfoValuesTest, FourValuesOrNone) {
  const struct {
    std::u16string text;
    bool ok;
    uint64_t event, handle, record;
    uint32_t pid;
  } cases[] = {
      {u"44:88:260000:4242", true, 0x44, 0x88, 0x260000, 4242},
      {u"0x44:0X88:00260000:4242", true, 0x44, 0x88, 0x260000, 4242},
      {u" 44: 0:aBc:7 trailing", true, 0x44, 0, 0xABC, 7},
      {u"44:88:260000", false, 0, 0, 0, 0},
      {u"44:88:260000:", false, 0, 0, 0, 0},
      {u"44:88:260000:x1", false, 0, 0, 0, 0},
      {u"44;88:260000:4242", false, 0, 0, 0, 0},
      {u"g:88:260000:4242", false, 0, 0, 0, 0},
      {u"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto v = ParseBugInfoValues(c.text);
    // Asserted and not just expected, because the lines below read the result, and a wrongly
    // refused case would have none.
    ASSERT_EQ(v.has_value(), c.ok) << text::ToUtf8(c.text);
    if (!v) continue;
    EXPECT_EQ(v->event_value, c.event) << text::ToUtf8(c.text);
    EXPECT_EQ(v->process_handle, c.handle) << text::ToUtf8(c.text);
    EXPECT_EQ(v->record_address, c.record) << text::ToUtf8(c.text);
    EXPECT_EQ(v->process_id, c.pid) << text::ToUtf8(c.text);
  }
}

}  // namespace
