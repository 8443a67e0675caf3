/*
 * Checks the platform layer on a live Windows system, where possible against a second source for
 * the same fact: an environment variable, the C runtime's clock, or a file read back after
 * writing. The tests do not depend on one another. The debug log test changes process-wide state,
 * an environment variable and the log sink, and clears both before its checks. The worker thread
 * test shares its locals with running threads, so it waits for them before it returns.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "base/debug_log.h"
#include "converter/driver/worker_threads.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/locale_compare.h"
#include "platform/random.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "windows/win32_test_support.h"

namespace {

using platform::KnownFolder;

// Gives an empty text both for an unset variable and for one too long for the buffer. In the
// second case GetEnvironmentVariableW returns the size it needs, terminator included: 261
// characters give 262, which is above MAX_PATH (260), and buf must not be read.
std::u16string Environment(const wchar_t* name) {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetEnvironmentVariableW(name, buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::u16string(buf, buf + n);
}

TEST(ShellFoldersWin32Test, FoldersAreTheUsersOwnAndExist) {
  const struct {
    KnownFolder folder;
    const wchar_t* variable;  // the environment's name for the same folder, if any
  } kCases[] = {
      {KnownFolder::kRoamingAppData, L"APPDATA"}, {KnownFolder::kLocalAppData, L"LOCALAPPDATA"},
      {KnownFolder::kTemp, L"TEMP"},              {KnownFolder::kFavorites, nullptr},
      {KnownFolder::kDesktop, nullptr},           {KnownFolder::kDownloads, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.folder));
    std::u16string path;
    ASSERT_TRUE(platform::GetKnownFolder(c.folder, path));
    EXPECT_TRUE(platform::DirectoryExists(path));
    // Stops the test before path[1] is read from too short a text; "C:\" has three characters.
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path[1], u':');
    // Callers such as TempFolder append a backslash and a name, so a trailing one would be
    // doubled.
    EXPECT_NE(path.back(), u'\\');
    if (c.variable) {
      EXPECT_TRUE(text::EqualsNoCase(path, Environment(c.variable))) << text::ToUtf8(path);
    }
  }
  EXPECT_EQ(platform::GetCurrentUserName(), Environment(L"USERNAME"));
  EXPECT_FALSE(platform::GetCurrentUserName().empty());
  EXPECT_TRUE(platform::EnvironmentRoot().empty());
}

TEST(LocaleCompareWin32Test, OrdersLinguisticallyAndStaysATotalOrder) {
  // Code unit order would put "B" before "a"; the user's locale does not.
  EXPECT_LT(platform::CompareInUserLocale(u"a", u"B"), 0);
  EXPECT_GT(platform::CompareInUserLocale(u"B", u"a"), 0);
  EXPECT_LT(platform::CompareInUserLocale(u"apple", u"Banana"), 0);
  // Case-sensitive: different texts never compare equal.
  EXPECT_NE(platform::CompareInUserLocale(u"a", u"A"), 0);
  // Needs results of equal size with opposite signs, not just opposite signs. Two zeros would pass
  // here as well, which is why the check above rules out zero.
  EXPECT_EQ(platform::CompareInUserLocale(u"a", u"A"), -platform::CompareInUserLocale(u"A", u"a"));
  EXPECT_EQ(platform::CompareInUserLocale(u"same", u"same"), 0);
  EXPECT_LT(platform::CompareInUserLocale(u"", u"a"), 0);
  EXPECT_EQ(platform::CompareInUserLocale(u"", u""), 0);
}

TEST(TextWin32Test, SystemCodePageTextsConvert) {
  // Plain ASCII keeps the result independent of the machine; higher bytes convert differently from
  // one system code page to another.
  EXPECT_EQ(text::FromSystemCodePage("plain ascii"), u"plain ascii");
  EXPECT_EQ(text::FromSystemCodePage(""), u"");
}

TEST(RandomWin32Test, DrawsAreFreshEachTime) {
  std::string a, b;
  ASSERT_TRUE(platform::RandomBytes(32, a));
  ASSERT_TRUE(platform::RandomBytes(32, b));
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // a still holds 32 bytes here, so this also shows that a request for zero bytes succeeds and
  // clears the old content.
  ASSERT_TRUE(platform::RandomBytes(0, a));
  EXPECT_TRUE(a.empty());
}

TEST(ClockWin32Test, WallClockMatchesTheRuntimes) {
  const int64_t ours = platform::NowUnixSeconds();
  const int64_t runtime = static_cast<int64_t>(std::time(nullptr));
  // The two clocks are read one after the other and may fall on either side of a full second,
  // hence the tolerance.
  EXPECT_LE(std::llabs(ours - runtime), 2);
  const platform::LocalTime t = platform::LocalTimeNow();
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
}

TEST(DebugLogWin32Test, LinesGoToTheNamedFileAndTheSinkWins) {
  qvwin::TempFolder dir;
  const std::u16string log = dir / u"debug.log";
  ASSERT_TRUE(SetEnvironmentVariableW(L"QV_LOG_FILE", std::wstring(log.begin(), log.end()).c_str()));
  OutputDebugInfo(2, "QVConvert\\myConvertTool\\myConvertTool", 11, u"first %s %d\r\n", u"caf\u00e9", 42);
  OutputDebugInfo(3, "tag", 11, u"second");

  std::u16string seen;
  platform::SetDebugLogSinkForTesting([&](int, std::string_view, const std::u16string& line) { seen = line; });
  OutputDebugInfo(2, "tag", 11, u"to the sink");
  platform::SetDebugLogSinkForTesting(nullptr);
  // With the sink already gone and the variable now unset, the next line has neither target; the
  // count of two line ends below proves that it did not reach the file.
  SetEnvironmentVariableW(L"QV_LOG_FILE", nullptr);
  OutputDebugInfo(2, "tag", 11, u"nowhere but the debugger");

  EXPECT_EQ(seen, u"to the sink");
  const std::string content = platform::ReadWholeFile(log).value_or("");
  // The "\r\n" of the format arrives as a single "\n", and "second", logged without a line end,
  // gets one.
  const auto first = content.find("L2 QVConvert\\myConvertTool\\myConvertTool(11): first caf\xc3\xa9 42\n");
  const auto second = content.find("L3 tag(11): second\n");
  EXPECT_NE(first, std::string::npos) << content;
  EXPECT_NE(second, std::string::npos) << content;
  EXPECT_LT(first, second);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2) << content;
}

// More workers than one WaitForMultipleObjects call takes (64), all within
// one bound.
TEST(WorkerThreadsWin32Test, BoundedWaitCoversManyThreads) {
  constexpr int kWorkers = 100;
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> finished{0};

  driver::WorkerThreadList list;
  for (int i = 0; i < kWorkers; ++i) {
    ASSERT_TRUE(list.Start([&] {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return release; });
      ++finished;
    }));
  }
  EXPECT_EQ(list.size(), static_cast<size_t>(kWorkers));
  // Held back: the bound is reached and the wait returns.
  EXPECT_FALSE(list.WaitAll(std::chrono::milliseconds(300)));
  // After the timeout the list has let go of its threads, which still block on cv, so it can take
  // a second batch.
  EXPECT_EQ(list.size(), 0u);

  for (int i = 0; i < kWorkers; ++i) {
    ASSERT_TRUE(list.Start([&] { ++finished; }));
  }
  {
    // Setting the flag under the mutex keeps a worker from testing it, missing the notification
    // and then sleeping for good.
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(list.WaitAll(std::chrono::milliseconds(10000)));
  // The let-go threads end on their own once released.
  for (int i = 0; i < 1000 && finished.load() < 2 * kWorkers; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // 100 held workers and 100 from the second batch give 200; reaching it also means that no worker
  // has still to touch the locals captured by reference.
  EXPECT_EQ(finished.load(), 2 * kWorkers);
}

}  // namespace
