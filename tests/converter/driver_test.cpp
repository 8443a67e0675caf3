#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "base/debug_log.h"
#include "converter/converters/conversion_run.h"
#include "converter/driver/conversion_worker.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/entry.h"
#include "converter/driver/worker_threads.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/sanitizers.h"
#include "support/temp_environment.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A gate that slow test workers wait on until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct Calls {
  std::mutex m;
  std::vector<std::u16string> seen;  // "parse:<user>" / "convert:<user>"
  std::vector<std::u16string> sources;
  void AddSource(const std::u16string& s) {
    std::lock_guard<std::mutex> lock(m);
    sources.push_back(s);
  }
  void Add(std::u16string s) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(std::move(s));
  }
};

class FakeConverter : public CBrowserDataConverterBase {
 public:
  FakeConverter(Calls* calls, int parse_result, Gate* gate) : calls_(calls), parse_result_(parse_result), gate_(gate) {}
  int parse(const std::u16string& source, const std::u16string& user) override {
    if (gate_) gate_->Wait();
    calls_->AddSource(source);
    if (throw_in_parse_) throw std::runtime_error("legacy file exploded");
    calls_->Add(u"parse:" + user);
    return parse_result_;
  }
  int convert(const std::u16string&, const std::u16string& user) override {
    if (throw_in_convert_) throw 42;  // not even a std::exception
    calls_->Add(u"convert:" + user);
    return 1;
  }

 private:
  Calls* calls_;
  int parse_result_;
  Gate* gate_;

 public:
  bool throw_in_parse_ = false;
  bool throw_in_convert_ = false;
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::SetDebugLog(false);
    platform::SetDebugLogSinkForTesting([this](int, std::string_view, const std::u16string& line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_.push_back(text::ToUtf8(line));
    });
    driver::SetConverterFactoryForTesting([this](const std::u16string& type) -> std::unique_ptr<CBrowserDataConverterBase> {
      if (type != u"fake" && type != u"slow" && type != u"throwparse" && type != u"throwconvert") return nullptr;
      auto c = std::make_unique<FakeConverter>(&calls_, parse_result_, type == u"slow" ? &gate_ : nullptr);
      c->throw_in_parse_ = type == u"throwparse";
      c->throw_in_convert_ = type == u"throwconvert";
      return c;
    });
  }
  void TearDown() override {
    gate_.Open();
    driver::SetConverterFactoryForTesting(nullptr);
    platform::SetDebugLogSinkForTesting(nullptr);
    driver::SetDebugLog(false);
  }

  void SwitchLoggingOn() {
    auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser");
    ASSERT_TRUE(key && key->SetDword(u"data_migration_log", 1));
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return log_;
  }

  qvtest::TempEnvironment env_;
  Calls calls_;
  Gate gate_;
  int parse_result_ = 1;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST(ParseActionArgumentTest, ValueAfterFirstEqualsLowerCasedAndTrimmed) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"--action=ConvertAll", u"convertall"}, {u"--type= History \t", u"history"},
      {u"--source=C:\\A=B", u"c:\\a=b"},      {u"noequals", u""},
      {u"=leading", u""},                       {u"--x=", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(driver::ParseActionArgument(c.in), c.out) << text::ToUtf8(c.in);
}

TEST(ResolveUserTest, UserComesFromTheSourceFoldersName) {
  const struct {
    std::u16string source, given;
    std::optional<std::u16string> user;
  } cases[] = {
      {u"C:\\x\\UserData", u"given", u""},
      {u"C:\\x\\sysdata", u"given", u""},
      {u"C:\\x\\SysData\\EXTAPP", u"given", u"default"},
      {u"C:\\x\\0A73B7929C9546628F097CEEACA6E0796100", u"", u"default"},
      {u"c:/x/0a73b7929c9546628f097ceeaca6e079", u"", u"default"},
      {u"C:\\x\\UserData\\", u"given", u"given"},
      {u"C:\\x\\UserData\\610062006300", u"", u"abc"},
      {u"C:\\x\\UserData\\3d0d", u"", u"\u0d3d"},
      // Not a hexadecimal form: skipped.
      {u"C:\\x\\UserData\\61006", u"", std::nullopt},
      {u"C:\\x\\UserData\\zz00", u"", std::nullopt},
      // Names that would leave the user's folder: "..", "a\b", "c:", a control character, ".".
      {u"C:\\x\\UserData\\2e002e00", u"", std::nullopt},
      {u"C:\\x\\UserData\\61005c006200", u"", std::nullopt},
      {u"C:\\x\\UserData\\63003a00", u"", std::nullopt},
      {u"C:\\x\\UserData\\61000a00", u"", std::nullopt},
      {u"C:\\x\\UserData\\2e00", u"", std::nullopt},
      // A source ending in a separator keeps the user argument, which is
      // checked like a decoded name.
      {u"C:\\x\\UserData\\", u"", u""},
      {u"C:\\x\\UserData/", u"default", u"default"},
      {u"C:\\x\\UserData\\", u"../../../../x", std::nullopt},
      {u"C:\\x\\UserData/", u"..\\..\\x", std::nullopt},
      {u"C:\\x\\UserData\\", u"..", std::nullopt},
      {u"C:\\x\\UserData\\", u".", std::nullopt},
      {u"C:\\x\\UserData\\", u"a/b", std::nullopt},
      {u"C:\\x\\UserData\\", u"c:", std::nullopt},
      {u"C:\\x\\UserData\\", u"a\nb", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver::ResolveUser(c.source, c.given), c.user) << text::ToUtf8(c.source);
  }
}

TEST_F(DriverTest, ExitCodesTellOnlyWhetherWorkWasStarted) {
  const struct {
    std::vector<std::u16string> args;
    int code;
  } cases[] = {
      {{u"prog"}, 0},
      {{u"prog", u"--action=convert", u"--type=fake"}, 0},
      {{u"prog", u"--action=convert", u"--type=fake", u"--source=C:\\d\\UserData"}, 1},
      {{u"prog", u"--action=convert", u"--type=unknown", u"--source=C:\\d\\UserData"}, 1},
      {{u"prog", u"--action=ConvertAll"}, 1},
      {{u"prog", u"--action=auto_import_bookmark"}, 1},
      {{u"prog", u"--action=explode"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(driver::RunDataConverter(c.args), c.code) << c.args.size();
}

TEST_F(DriverTest, ConvertRunsParseThenConvertForTheResolvedUser) {
  SwitchLoggingOn();
  ASSERT_EQ(driver::RunDataConverter({u"p", u"--action=CONVERT", u"--type=FAKE",
                                      u"--source=C:\\d\\UserData\\610062006300", u"--user=ignored"}),
            1);
  EXPECT_THAT(calls_.seen, ElementsAre(u"parse:abc", u"convert:abc"));
  const auto log = Log();
  ASSERT_EQ(log.size(), 4u);
  // The source keeps its case; the other values are lower-cased.
  EXPECT_EQ(log[0], "_tmain --action=conver fake, C:\\d\\UserData\\610062006300, ignored\r\n");
  // The worker's line and the main thread's wait line race each other.
  EXPECT_THAT((std::vector<std::string>{log[1], log[2]}),
              ::testing::UnorderedElementsAre(HasSubstr("Thread for \"abc\" user fake data takes "),
                                              "waiting worker thread to finish data migration\r\n"));
  EXPECT_THAT(log[3], HasSubstr("Time cost in total:"));
}

TEST_F(DriverTest, SourcePathKeepsItsCaseSoASiblingIsNotTaken) {
  // "/x/Mine" and a sibling "/x/mine": lower-casing the source would pick
  // the sibling on a file system that tells case.
  driver::RunDataConverter({u"p", u"--action=convert", u"--type=fake", u"--source=/x/Mine/SysData"});
  EXPECT_EQ(calls_.sources, (std::vector<std::u16string>{u"/x/Mine/SysData"}));
}

TEST_F(DriverTest, ParseFindingNothingSkipsConvert) {
  parse_result_ = 0;
  driver::RunDataConverter({u"p", u"--action=convert", u"--type=fake", u"--source=C:\\d\\SysData"});
  EXPECT_THAT(calls_.seen, ElementsAre(u"parse:"));
}

TEST_F(DriverTest, InvalidUserFolderIsNeverConverted) {
  driver::RunDataConverter({u"p", u"--action=convert", u"--type=fake", u"--source=C:\\d\\UserData\\2e002e00"});
  EXPECT_TRUE(calls_.seen.empty());
}

TEST_F(DriverTest, UserArgumentLeavingTheStoreIsNeverConverted) {
  SwitchLoggingOn();
  for (const char16_t* user : {u"--user=../../../../x", u"--user=..\\..\\x"}) {
    driver::RunDataConverter({u"p", u"--action=convert", u"--type=fake", u"--source=C:\\d\\UserData\\", user});
  }
  EXPECT_TRUE(calls_.seen.empty());
  const auto log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) { return line.find("is no user name") != std::string::npos; }),
            2);
}

TEST_F(DriverTest, NoArgumentsLogsOnlyTheTotalTime) {
  SwitchLoggingOn();
  EXPECT_EQ(driver::RunDataConverter({u"p"}), 0);
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], HasSubstr("Time cost in total:"));
}

TEST_F(DriverTest, LogSwitchTakesOnlyFourByteZeroOrOne) {
  const struct {
    platform::RegType type;
    std::string data;
    bool on;
  } cases[] = {
      {platform::RegType::kDword, std::string("\1\0\0\0", 4), true},
      {platform::RegType::kBinary, std::string("\1\0\0\0", 4), true},  // type is not checked
      {platform::RegType::kBinary, std::string("\1", 1), true},
      {platform::RegType::kDword, std::string("\2\0\0\0", 4), false},
      {platform::RegType::kQword, std::string("\1\0\0\0\0\0\0\0", 8), false},  // too long
      {platform::RegType::kString, std::string("1\0\0\0", 4), false},          // the number 0x31
  };
  for (const auto& c : cases) {
    auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser");
    ASSERT_TRUE(key->SetValue(u"data_migration_log", c.type, c.data));
    driver::SetDebugLog(false);
    driver::ReadDebugLogSwitch();
    EXPECT_EQ(driver::DebugLogOn(), c.on) << static_cast<int>(c.type) << " " << c.data.size();
  }
}

TEST_F(DriverTest, BoundedWaitGivesUpOnSlowWorkersAndSaysSo) {
  SwitchLoggingOn();
  driver::RunOptions options;
  options.wait_bound = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(driver::RunDataConverter({u"p", u"--action=convert", u"--type=slow", u"--source=C:\\d\\SysData"}, options),
            1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THAT(Log(), ::testing::Contains("Data Migration timeout before complete the task\r\n"));
  // The worker that was let go still uses this fixture: let it finish (its
  // timing line is the last thing it does) before the fixture goes away.
  gate_.Open();
  const auto finished = [&] {
    for (const auto& line : Log()) {
      if (line.find("Thread for") != std::string::npos) return true;
    }
    return false;
  };
  for (int i = 0; i < 1000 && !finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(finished());
}

TEST_F(DriverTest, ConversionThatThrowsEndsAloneWithAFailureLine) {
  driver::SetDebugLog(true);
  // Two throwing conversions beside a good one; the process must live on and
  // the good one must finish its work.
  ASSERT_TRUE(driver::StartConversionThread(u"convert", u"throwparse", u"C:\\d\\SysData", u""));
  ASSERT_TRUE(driver::StartConversionThread(u"convert", u"throwconvert", u"C:\\d\\SysData", u""));
  ASSERT_TRUE(driver::StartConversionThread(u"convert", u"fake", u"C:\\d\\UserData\\610062006300", u""));
  ASSERT_TRUE(driver::WorkerThreads().WaitAll(std::chrono::seconds(10)));
  EXPECT_THAT(calls_.seen, ::testing::UnorderedElementsAre(u"parse:", u"parse:abc", u"convert:abc"));
  const auto log = Log();
  EXPECT_THAT(log, ::testing::Contains(
                       "Conversion \"throwparse\" of C:\\d\\SysData failed with an exception: legacy file exploded\r\n"));
  EXPECT_THAT(log, ::testing::Contains("Conversion \"throwconvert\" of C:\\d\\SysData failed with an exception\r\n"));
}

TEST(WorkerThreadListTest, ThrowingBodyDoesNotStopTheWait) {
  driver::WorkerThreadList list;
  std::atomic<int> finished{0};
  ASSERT_TRUE(list.Start([] { throw std::logic_error("boom"); }));
  ASSERT_TRUE(list.Start([&] { ++finished; }));
  // The thrower must be counted as ended, or the wait would run to its bound.
  EXPECT_TRUE(list.WaitAll(std::chrono::seconds(30)));
  EXPECT_EQ(finished.load(), 1);
}

TEST(WorkerThreadListTest, StartFailsCleanlyWhenNoThreadCanBeMade) {
  // In a child whose address space is nearly used up, starts must fail with
  // false (no memory for a stack, for the thread's state or for its record),
  // never end the process. The sanitizers' runtimes need far more address
  // space than the limit leaves, so this runs in plain builds only.
#if defined(QV_UNDER_SANITIZER)
  GTEST_SKIP() << "an address-space limit leaves the sanitizer runtime no room";
#endif
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    driver::WorkerThreadList list;
    Gate gate;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 64u << 20;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    bool refused = false;
    for (int i = 0; i < 4096 && !refused; ++i) refused = !list.Start([&] { gate.Wait(); });
    gate.Open();
    list.WaitAll(std::chrono::seconds(30));
    _exit(refused ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WorkerThreadListTest, OneBoundCoversManyThreads) {
  driver::WorkerThreadList list;
  Gate gate;
  std::atomic<int> finished{0};
  for (int i = 0; i < 150; ++i) {
    const bool slow = i % 50 == 0;
    ASSERT_TRUE(list.Start([&, slow] {
      if (slow) gate.Wait();
      ++finished;
    }));
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(list.WaitAll(std::chrono::milliseconds(300)));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  EXPECT_LT(waited, std::chrono::seconds(5));  // one bound, not one per thread
  EXPECT_EQ(finished.load(), 147);
  gate.Open();
  // The three let go still use this test's locals: wait for them.
  for (int i = 0; i < 1000 && finished.load() < 150; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(finished.load(), 150);

  // After the slow ones are let go, a fresh round is waited for on its own.
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(list.Start([&] { ++finished; }));
  EXPECT_TRUE(list.WaitAll(std::chrono::seconds(10)));
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(finished.load(), 220);
}

}  // namespace

namespace {

// Once time ran out, no staging store starts; one whose conversion gives it
// up within the grace time is left to that conversion, and what is still
// listed afterwards is removed with its side files.
TEST(StagingListTest, TimeUpRefusesNewStoresAndRemovesWhatIsNotGivenUp) {
  // An earlier run of this process may have ended by its bound.
  ReopenStagingList();
  qvtest::TempEnvironment env;
  const std::string folder = env.MakeFolder("stores");
  const std::u16string given_up = text::FromUtf8(folder + "/a.db.migrating");
  const std::u16string left = text::FromUtf8(folder + "/b.db.migrating");
  for (const auto& path : {given_up, left, left + u"-journal"}) qvtest::WriteFile(text::ToUtf8(path), "x");
  ASSERT_TRUE(RegisterStagingFile(given_up));
  ASSERT_TRUE(RegisterStagingFile(left));
  // The conversion holding the first store notices the end at its next step.
  std::thread builder([&] {
    while (!StagingClosed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(platform::FileExists(given_up)) << "removed under the conversion still holding it";
    platform::DeleteFile(given_up);
    UnregisterStagingFile(given_up);
  });
  EXPECT_EQ(RemoveStagingFiles(std::chrono::milliseconds(400)), 1u);
  builder.join();
  EXPECT_FALSE(platform::FileExists(left));
  EXPECT_FALSE(platform::FileExists(left + u"-journal"));
  EXPECT_FALSE(RegisterStagingFile(given_up)) << "a store started after the end";
  UnregisterStagingFile(left);
  ReopenStagingList();
  EXPECT_TRUE(RegisterStagingFile(given_up));
  UnregisterStagingFile(given_up);
}

}  // namespace
