/*
 * Checks the search for blue-screen minidumps and their report to a crash server, using a
 * temporary folder and registry and a local server process. The dump folder comes from a registry
 * value that may contain environment variables. The newest dump later than the stored report time
 * is offered to the server, and its time is then stored so that the next run finds nothing new.
 * The last tests cover two things this path relies on: the stored form of that time and the
 * expansion of variables.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "base/config_store.h"
#include "base/md5.h"
#include "crashreport/bsod/blue_screen.h"
#include "platform/file_search.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/crash_server.h"
#include "support/temp_environment.h"

namespace {

namespace fs = std::filesystem;
using platform::RegRoot;

// A FILETIME counts 100-nanosecond steps from 1601, and this is its value at the start of 1970.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;

class BlueScreenTest : public ::testing::Test {
 protected:
  BlueScreenTest() {
    dumps_ = env_.MakeFolder("Windows/Minidump");
    // The folder as Windows names it by default: through an environment variable.
    setenv("QV_TEST_SYSTEMROOT", (env_.root() + "/Windows").c_str(), 1);
    SetMiniDumpDir(u"%QV_TEST_SYSTEMROOT%\\Minidump");
  }
  // The variable belongs to the whole process and would otherwise remain set for later tests.
  ~BlueScreenTest() override { unsetenv("QV_TEST_SYSTEMROOT"); }

  // The value is written as raw UTF-16 bytes with its terminating zero, and that zero counts
  // towards the stored size.
  static void SetMiniDumpDir(const std::u16string& value) {
    auto key = platform::CreateRegistryKey(RegRoot::kLocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\CrashControl");
    ASSERT_TRUE(key->SetValue(u"MiniDumpDir", platform::RegType::kExpandString,
                              text::ToUtf16LeBytes(value + std::u16string(1, u'\0'))));
  }

  // Writes a dump with its last-write time `seconds` after 2026-01-01 and
  // answers that time as a FILETIME.
  int64_t Dump(const std::string& name, int seconds, const std::string& content = "") {
    const std::string path = dumps_ + "/" + name;
    qvtest::WriteFile(path, content.empty() ? "MDMP" + name : content);
    // 1767225600 is the start of 2026 in Unix seconds. The conversion is needed because the file
    // clock may have another epoch than the system clock.
    const auto t = std::chrono::sys_seconds(std::chrono::seconds(1767225600 + seconds));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(t));
    // Seconds become 100-nanosecond steps by the factor 10000000. For 10 seconds the result is
    // 134116992100000000.
    return kUnixEpochAsFileTime + (1767225600LL + seconds) * 10000000;
  }

  // Saves through an object of its own, so the code under test can learn the time only from
  // storage.
  void StoreLastTime(int64_t t) {
    CBSODConfig c;
    c.last_report_time = t;
    ASSERT_EQ(c.Save(), 0);
  }

  qvtest::TempEnvironment env_;
  std::string dumps_;
};

// The extension is matched without regard to case. The two files at 99 seconds are the newest in
// the folder and would win if the name check let them through.
TEST_F(BlueScreenTest, NewestDumpAfterTheStoredTimeIsFound) {
  const int64_t older = Dump("Mini121626-01.dmp", 10);
  const int64_t newer = Dump("MINI121626-02.DMP", 20);
  Dump("notes.txt", 99);
  Dump("Mini121626-03.dmp.bak", 99);

  // The comparison is strict: a stored time equal to the newest dump's means that it has been
  // reported already.
  const struct {
    const char* name;
    int64_t stored;
    int answer;
    const char* found;
  } cases[] = {
      {"nothing reported yet", 0, 0, "MINI121626-02.DMP"},
      {"older one reported", older, 0, "MINI121626-02.DMP"},
      {"stored time equals the newest", newer, kNoNewBlueScreenDump, ""},
      {"stored time after all", newer + 1, kNoNewBlueScreenDump, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreLastTime(c.stored);
    CBSODConfig config;
    std::u16string path;
    int64_t time = 0;
    EXPECT_EQ(FindNewBlueScreenDump(config, path, time), c.answer);
    if (c.answer == 0) {
      // The variable's value keeps its forward slashes, so the expected path mixes both
      // separators.
      EXPECT_EQ(path, text::FromUtf8(env_.root() + "/Windows") + u"\\Minidump\\" + text::FromUtf8(c.found));
      EXPECT_EQ(time, newer);
    } else {
      EXPECT_EQ(path, u"");
    }
  }
}

TEST_F(BlueScreenTest, FolderSettingMissingOrTooLongAnswersTheRegistryStatus) {
  CBSODConfig config;
  std::u16string path;
  int64_t time = 0;
  // 131 units take 262 bytes, just over the limit, and the answer is 234, the Windows status for
  // more data than fits.
  SetMiniDumpDir(std::u16string(130, u'x'));  // 131 units with the terminator: over 260 bytes
  EXPECT_EQ(FindNewBlueScreenDump(config, path, time), 234);
  auto key = platform::OpenRegistryKey(RegRoot::kLocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\CrashControl",
                                       platform::RegAccess::kReadWrite);
  ASSERT_TRUE(key->DeleteValue(u"MiniDumpDir"));
  // Status 2 is the Windows code for something not found, and a missing value answers the same as
  // the missing key below.
  EXPECT_EQ(FindNewBlueScreenDump(config, path, time), 2);
  ASSERT_TRUE(platform::DeleteRegistryKey(RegRoot::kLocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\CrashControl"));
  EXPECT_EQ(FindNewBlueScreenDump(config, path, time), 2);
  SetMiniDumpDir(text::FromUtf8(env_.root() + "/no-such-folder"));
  // A setting that names an absent folder is no registry error; it simply yields no dump.
  EXPECT_EQ(FindNewBlueScreenDump(config, path, time), kNoNewBlueScreenDump);
}

TEST_F(BlueScreenTest, ReportsOnlyTheNewestDumpOnceEvenWhenRefused) {
  Dump("Mini-old.dmp", 10, "old dump");
  Dump("Mini-new.dmp", 20, "new dump bytes");
  const std::string signature = base::Md5::HexOf("new dump bytes");
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted ? "wanted" : "refused");
    // The new environment starts without a stored time, so the second pass offers the same dump
    // again. The dumps stay in the fixture's folder, but the folder setting and the server address
    // have to be written anew.
    qvtest::TempEnvironment env;  // nothing reported yet
    SetMiniDumpDir(u"%QV_TEST_SYSTEMROOT%\\Minidump");
    qvtest::CrashServerProcess server(wanted ? std::vector<std::string>{} : std::vector<std::string>{"--want", "none"});
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(platform::CreateRegistryKey(RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser")
                    ->SetString(u"CrashServerUrl", text::FromUtf8(server.base_url())));
    {
      CBSODConfig config;
      EXPECT_EQ(RunBlueScreenReport(config), 0);
    }
    // The server is asked about the newest dump only, by the MD5 of its content, and the older one
    // is not mentioned.
    EXPECT_EQ(server.Queries(), std::vector<std::string>{signature});
    if (wanted) {
      ASSERT_EQ(server.Uploads().size(), 1u);
      EXPECT_EQ(server.UploadFile(0, "fields.json"),
                "{\n \"address\": \"BSOD\",\n \"app_name\": \"BSOD\",\n \"module\": \"BSOD\",\n \"signature\": \"" +
                    signature + "\"\n}\n");
      // Despite its name this upload is a bare zlib stream of the four bytes "BSOD", so it is
      // unpacked with uncompress and not read as an archive.
      const std::string report = server.UploadFile(0, "report.zip");
      uint8_t back[16];
      uLongf back_len = sizeof(back);
      ASSERT_EQ(uncompress(back, &back_len, reinterpret_cast<const Bytef*>(report.data()), report.size()), Z_OK);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(back), back_len), "BSOD");
      const auto dump = qvtest::ReadZipEntries(server.UploadFile(0, "dump.zip"));
      ASSERT_EQ(dump.size(), 1u);
      // The entry carries the file name alone, without the folder.
      EXPECT_EQ(dump[0].name, "Mini-new.dmp");
      EXPECT_EQ(dump[0].content, "new dump bytes");
    } else {
      EXPECT_TRUE(server.Uploads().empty());
    }
    // A second run (a new process: a fresh configuration object) finds nothing new.
    CBSODConfig second;
    EXPECT_EQ(RunBlueScreenReport(second), kNoNewBlueScreenDump);
    // The count stays at one because the second run ends before it asks the server.
    EXPECT_EQ(server.Queries().size(), 1u);
    // The packed copy beside the dump must not remain, whether or not the server wanted it.
    EXPECT_FALSE(fs::exists(dumps_ + "/Mini-new.dmp.zip"));
  }
}

// Whatever ends the exchange, the dump's time is stored: an exception out of
// the network library neither leaves the mode nor makes the next run offer
// the same dump again.
TEST_F(BlueScreenTest, TheTimeIsStoredWhateverHappensToTheExchange) {
  const int64_t t = Dump("Mini-new.dmp", 20, "new dump bytes");
  // This is a copy, so replacing one function leaves the loaded library as it was. The options
  // hold a pointer to it, and it has to outlive both runs.
  NetworkLibrary throwing = *LoadNetworkLibrary();
  throwing.CreateZephrinService = []() -> IZephrinService* { throw std::bad_alloc(); };
  ExchangeOptions options;
  options.library = &throwing;
  {
    CBSODConfig config;
    int code = -1;
    EXPECT_NO_THROW(code = RunBlueScreenReport(config, options));
    // A failed exchange still answers 0, since the result tells that a dump was found and handled.
    EXPECT_EQ(code, 0);
  }
  CBSODConfig stored;
  EXPECT_EQ(stored.Load(), 0);
  EXPECT_EQ(stored.last_report_time, t);
  CBSODConfig second;
  EXPECT_EQ(RunBlueScreenReport(second, options), kNoNewBlueScreenDump);
}

TEST(ConfigModelTest, SavedTimeIsStoredLowHalfFirstAndLoadsBack) {
  qvtest::TempEnvironment env;
  CBSODConfig a;
  // Load answers 1 if the time could not be read and 0 if it could.
  EXPECT_EQ(a.Load(), 1);  // nothing stored yet
  a.last_report_time = 0x0102030405060708;
  EXPECT_EQ(a.Save(), 0);
  base::ConfigStore store;
  ASSERT_TRUE(store.Init(101, u""));
  std::string bytes;
  ASSERT_TRUE(store.Read(u"LastReportMiniDumpWrtTime", bytes));
  // 0x0102030405060708 splits into the halves 05060708 and 01020304, each stored with its low byte
  // first. The length is given explicitly because the value is binary.
  EXPECT_EQ(bytes, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));  // low half first

  CBSODConfig b;
  EXPECT_EQ(b.Load(), 0);
  EXPECT_EQ(b.last_report_time, 0x0102030405060708);
  // An oversized stored value is a failed read; the item keeps its value.
  ASSERT_TRUE(store.Write(u"LastReportMiniDumpWrtTime", std::string(9, '\1')));
  CBSODConfig c;
  EXPECT_EQ(c.Load(), 1);
  // Zero is also what a search treats as nothing reported yet, so an unreadable time makes the
  // existing dumps count as new.
  EXPECT_EQ(c.last_report_time, 0);
}

// An unknown name keeps its percent signs, a single percent sign is ordinary text, and a doubled
// one is not reduced. Two variables side by side are expanded separately.
TEST(EnvironmentTextTest, ExpandsKnownNamesOnly) {
  setenv("QV_TEST_A", "alpha", 1);
  unsetenv("QV_TEST_UNSET");
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"%QV_TEST_A%\\Minidump", u"alpha\\Minidump"},
      {u"x%QV_TEST_A%%QV_TEST_A%y", u"xalphaalphay"},
      {u"%QV_TEST_UNSET%\\x", u"%QV_TEST_UNSET%\\x"},
      {u"100% sure", u"100% sure"},
      {u"%%", u"%%"},
      {u"plain", u"plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ExpandEnvironmentText(c.in), c.out) << text::ToUtf8(c.in);
  unsetenv("QV_TEST_A");
}

}  // namespace
