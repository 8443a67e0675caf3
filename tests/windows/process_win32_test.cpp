/*
 * Starts real child processes and checks their arguments, exit codes, killing and detached starts.
 * The test program launches itself, with a first argument such as --child-echo choosing what the
 * child does. Results come back through the exit code or through a file in a TempFolder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "windows/win32_test_support.h"

namespace {

using platform::ChildProcess;

TEST(ProcessWin32Test, ArgumentsReachTheChildUnchanged) {
  qvwin::TempFolder dir;
  const std::u16string out = dir / u"args with space.txt";
  // A Windows child receives a single command line, so Start must quote these for the child to
  // split them again. The hard cases are the empty argument and backslashes before a quote,
  // including the closing one.
  const std::vector<std::u16string> args = {
      u"plain", u"two words", u"", u"quote\"inside", u"trailing\\", u"C:\\dir with space\\",
      u"\\\\server\\share", u"back\\\\\"slash", u"caf\u00e9 \U0001F600"};
  std::vector<std::u16string> child_args = {u"--child-echo", out};
  child_args.insert(child_args.end(), args.begin(), args.end());

  auto child = ChildProcess::Start(qvwin::SelfPath(), child_args);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(), 0);
  // The child writes each argument as one UTF-8 line, in order.
  std::string expected;
  for (const auto& a : args) expected += text::ToUtf8(a) + "\n";
  EXPECT_EQ(platform::ReadWholeFile(out).value_or("<missing>"), expected);
}

TEST(ProcessWin32Test, ExitCodesAndKilling) {
  auto child = ChildProcess::Start(qvwin::SelfPath(), {u"--child-exit", u"7"});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(), 7);
  EXPECT_EQ(child->Wait(), 7);  // waiting again gives the same answer

  auto sleeper = ChildProcess::Start(qvwin::SelfPath(), {u"--child-sleep"});
  ASSERT_TRUE(sleeper);
  EXPECT_TRUE(sleeper->Kill());
  // A killed child reports -1 instead of an exit code of its own.
  EXPECT_EQ(sleeper->Wait(), -1);

  qvwin::TempFolder dir;
  EXPECT_FALSE(ChildProcess::Start(dir / u"absent.exe", {}));
}

TEST(ProcessWin32Test, DetachedProgramsStartAndTheirFolderIsKnown) {
  qvwin::TempFolder dir;
  const std::u16string marker = dir / u"started";
  // This call takes a ready command line, not a list, so the caller quotes the path itself.
  ASSERT_TRUE(platform::StartProgramDetached(qvwin::SelfPath(), u"--child-touch \"" + marker + u"\""));
  // There is no child object to wait on, so the file is polled for up to about 10 seconds (500
  // times 20 ms). Comparing the content also covers a file that exists but is not yet written.
  for (int i = 0; i < 500 && platform::ReadWholeFile(marker) != "started"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(platform::ReadWholeFile(marker), "started");
  EXPECT_FALSE(platform::StartProgramDetached(dir / u"absent.exe", u""));

  const std::u16string own = platform::CurrentExecutableDirectory();
  // This ties the test to the program's file name, so renaming the executable means changing it
  // here.
  EXPECT_TRUE(platform::FileExists(own + u"\\win32_backend_tests.exe")) << text::ToUtf8(own);
  EXPECT_NE(platform::CurrentProcessId(), 0u);
}

}  // namespace
