// The POSIX stand-in for robocopy.exe and the detached start that runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <thread>

#include "converter/driver/profile_copy.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "robocopy_job.h"
#include "support/temp_environment.h"

namespace {

using ::testing::ElementsAre;

// A backslash counts as an escape only in front of a quote, so the two in the third case stay two
// while \" gives a plain quote. In the fourth case the pair before the closing quote halves to one
// and the quote still closes. A doubled quote inside a quoted part yields one quote, and a quoted
// stretch in mid-word joins its neighbours. An empty pair of quotes is one empty argument, whereas
// an empty line has none.
TEST(SplitCommandLineTest, FollowsTheWindowsRules) {
  const struct {
    std::u16string in;
    std::vector<std::u16string> out;
  } cases[] = {
      {u"\"C:\\a b\\pref\" \"C:\\c\" \"pref\"", {u"C:\\a b\\pref", u"C:\\c", u"pref"}},
      {u"  a\t b  ", {u"a", u"b"}},
      {u"a\\\\b \\\"q\\\" x", {u"a\\\\b", u"\"q\"", u"x"}},
      {u"\"trail\\\\\" next", {u"trail\\", u"next"}},
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
      {u"ab\"c d\"e", {u"abc de"}},
      {u"\"\"", {u""}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.in), c.out) << text::ToUtf8(c.in);
}

// Joins the two steps that turn a parameter string into a job. The string holds no program name,
// so its first argument is already the source. The error text is dropped, and callers see a
// refusal only as an empty optional.
std::optional<qvrobocopy::RobocopyJob> Parse(const std::u16string& parameters) {
  std::u16string error;
  return qvrobocopy::ParseArguments(platform::SplitCommandLine(parameters), error);
}

// Feeds the strings the driver builds straight into the parser, so a change of quoting or options
// on either side alone shows up here.
TEST(RobocopyArgumentsTest, TheMigrationToolsParameterStringsParse) {
  const auto folder = Parse(driver::RobocopyFolderParameters(u"C:\\new", u"D:\\old", u"\\Local Storage", u"2359-0000"));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->source, u"C:\\new\\Local Storage");
  EXPECT_EQ(folder->destination, u"D:\\old\\Local Storage");
  EXPECT_THAT(folder->patterns, ElementsAre(u"*.*"));
  EXPECT_TRUE(folder->subfolders && folder->empty_subfolders);
  // Run hours are held as minutes of the day: 2359 becomes 23 * 60 + 59 = 1439 and 0000 becomes 0.
  // The end may therefore be smaller than the start when the window crosses midnight.
  EXPECT_EQ(folder->run_hours, (qvrobocopy::RunHours{23 * 60 + 59, 0}));

  const auto file = Parse(driver::RobocopyFileParameters(u"C:\\new", u"D:\\old", u"pref"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->source, u"C:\\new");
  EXPECT_EQ(file->destination, u"D:\\old");
  EXPECT_THAT(file->patterns, ElementsAre(u"pref"));
  // A single-file job asks for neither subfolders nor a window, so it takes the named file from
  // the top folder without waiting for an hour.
  EXPECT_FALSE(file->subfolders || file->run_hours);
}

TEST(RobocopyArgumentsTest, BadParametersAreRefused) {
  // A thread count of 8 passes while 0 and 200 are out of range, and the bracketed form is
  // accepted literally. Run hours need four digits on each side, an hour below 24, a minute below
  // 60 and two different times. An unknown option or a missing destination refuses the whole
  // string.
  const struct {
    std::u16string parameters;
    bool ok;
  } cases[] = {
      {u"a b /MT", true},        {u"a b /mt:8", true},      {u"a b /MT[:128]", true},  {u"a b /S", true},
      {u"a b /MT:0", false},     {u"a b /MT:200", false},   {u"a b /rh:2400-0001", false},
      {u"a b /rh:1060-1100", false}, {u"a b /rh:1000-1000", false}, {u"a b /rh:10-11", false},
      {u"a b /X", false},        {u"a", false},             {u"", false},
      {u"/src /dst pref /E", true},  // POSIX paths begin like options
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.parameters).has_value(), c.ok) << text::ToUtf8(c.parameters);
}

// A pattern has to cover the whole name, which is why "pref" misses "pref.bak" and "*.txt" misses
// "a.txt.gz". A question mark takes exactly one character. "*.*" is special in that it also
// accepts a name without a dot.
TEST(RobocopyPatternTest, WildcardsMatchWithoutRegardToCase) {
  const struct {
    std::u16string name, pattern;
    bool match;
  } cases[] = {
      {u"pref", u"pref", true},      {u"PREF", u"pref", true},       {u"pref.bak", u"pref", false},
      {u"noext", u"*.*", true},      {u"a.txt", u"*.TXT", true},     {u"a.txt.gz", u"*.txt", false},
      {u"abc", u"a?c", true},        {u"ac", u"a?c", false},         {u"aXbYc", u"a*b*c", true},
      {u"aXbY", u"a*b*c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvrobocopy::MatchesPattern(c.name, c.pattern), c.match) << text::ToUtf8(c.name + u" " + c.pattern);
  }
}

TEST(RobocopyRunHoursTest, WaitEndsWhenTheClockEntersTheWindow) {
  const struct {
    int start_second;  // of the day
    std::u16string window;
    int waited;  // seconds, within the poll interval
  } cases[] = {
      {(10 * 60 + 58) * 60, u"1059-1100", 60},
      {(23 * 60 + 58) * 60 + 30, u"2359-0000", 30},
      {(23 * 60 + 59) * 60 + 10, u"0000-0001", 50},
      {(10 * 60 + 59) * 60 + 59, u"1059-1100", 0},
      {(11 * 60 + 0) * 60, u"1059-1100", 24 * 3600 - 60},  // just missed: the next day's window
  };
  for (const auto& c : cases) {
    const auto job = Parse(u"a b /rh:" + c.window);
    ASSERT_TRUE(job && job->run_hours);
    // The simulated time in seconds moves only when the code under test sleeps, so a wait of
    // nearly a day finishes at once.
    int now = c.start_second;
    qvrobocopy::Clock clock;
    // The modulo wraps the clock at midnight. Starting at 23:59:10, a wait of 50 seconds brings
    // the count to 86400, which is minute 1440 and so minute 0, where the window 0000-0001 opens.
    clock.minute_of_day = [&] { return (now / 60) % (24 * 60); };
    clock.sleep = [&](int seconds) { now += seconds; };
    qvrobocopy::WaitForRunHours(*job->run_hours, clock);
    // The wait must not end before the window opens, and it may overshoot by less than ten seconds
    // because the clock is looked at in steps. The last case starts exactly at 11:00 and still
    // waits 86340 seconds, so the end minute is outside the window.
    EXPECT_GE(now - c.start_second, c.waited) << text::ToUtf8(c.window);
    EXPECT_LT(now - c.start_second, c.waited + 10) << text::ToUtf8(c.window);
  }
}

// Googletest builds this fixture anew for each test, so every copy starts from its own temporary
// root. Paths are given in Windows form and reach the real folders through the platform layer.
class RobocopyCopyTest : public ::testing::Test {
 protected:
  std::u16string Root() const { return text::FromUtf8(env_.root()); }
  // The path needs a backslash, since everything before the last one is created as the parent
  // folder. A failed assertion leaves only this helper and marks the test failed; the test body
  // goes on.
  void Write(const std::u16string& path, const std::string& content) {
    ASSERT_TRUE(platform::CreateDirectories(path.substr(0, path.rfind(u'\\'))));
    ASSERT_TRUE(platform::WriteWholeFile(path, content));
  }
  qvtest::TempEnvironment env_;
};

TEST_F(RobocopyCopyTest, FolderCopyTakesEverythingBelowIt) {
  const std::u16string from = Root() + u"\\new", to = Root() + u"\\old";
  Write(from + u"\\Extensions\\abc\\1.0\\manifest.json", "m");
  Write(from + u"\\Extensions\\top.txt", "t");
  ASSERT_TRUE(platform::CreateDirectories(from + u"\\Extensions\\empty"));
  // An existing file at the destination has to be overwritten, not kept.
  Write(to + u"\\Extensions\\top.txt", "older");

  const auto job = Parse(driver::RobocopyFolderParameters(from, to, u"\\Extensions", u"0000-0001"));
  ASSERT_TRUE(job);
  const auto result = qvrobocopy::CopyFiles(*job);
  // The count covers files only: the manifest and top.txt make 2, and the empty folder, though
  // created, adds nothing.
  EXPECT_EQ(result.copied, 2);
  EXPECT_EQ(qvrobocopy::ExitCode(result), 1);
  EXPECT_EQ(platform::ReadWholeFile(to + u"\\Extensions\\abc\\1.0\\manifest.json"), "m");
  EXPECT_EQ(platform::ReadWholeFile(to + u"\\Extensions\\top.txt"), "t");
  EXPECT_TRUE(platform::DirectoryExists(to + u"\\Extensions\\empty"));
  // The source stays as it was.
  EXPECT_EQ(platform::ReadWholeFile(from + u"\\Extensions\\top.txt"), "t");
}

TEST_F(RobocopyCopyTest, FileCopyTakesTheOneFileAndAMissingSourceIsAnError) {
  const std::u16string from = Root() + u"\\new", to = Root() + u"\\old";
  Write(from + u"\\pref", "p");
  // Without the subfolder options the copier must stay in the top folder, so this file has to be
  // left behind.
  Write(from + u"\\Extensions\\x", "not copied");
  const auto job = Parse(driver::RobocopyFileParameters(from, to, u"pref"));
  ASSERT_TRUE(job);
  EXPECT_EQ(qvrobocopy::ExitCode(qvrobocopy::CopyFiles(*job)), 1);
  EXPECT_EQ(platform::ReadWholeFile(to + u"\\pref"), "p");
  EXPECT_FALSE(platform::PathExists(to + u"\\Extensions"));

  const auto missing = Parse(driver::RobocopyFolderParameters(from, to, u"\\Local Storage", u"0000-0001"));
  ASSERT_TRUE(missing);
  // Exit code 16 stands for a job that could not be done at all, and no empty destination folder
  // may be left by it.
  EXPECT_EQ(qvrobocopy::ExitCode(qvrobocopy::CopyFiles(*missing)), 16);
  EXPECT_FALSE(platform::PathExists(to + u"\\Local Storage"));
}

TEST_F(RobocopyCopyTest, DestinationInsideTheSourceIsRefused) {
  namespace fs = std::filesystem;
  const std::u16string src = Root() + u"\\src";
  Write(src + u"\\a\\file", "a");
  // A link beside the source that leads into it hides the nesting.
  fs::create_directory_symlink(env_.root() + "/src", env_.root() + "/alias");
  // The nesting has to be seen through a direct child, the source itself, a "." component,
  // different letter case and a symbolic link. A recursive copy into its own source could
  // otherwise meet its own output as new input.
  const std::u16string destinations[] = {src + u"\\inner", src, src + u"\\.\\x", Root() + u"\\SRC\\deeper\\x",
                                         Root() + u"\\alias\\inner"};
  for (const auto& dst : destinations) {
    const auto job = Parse(u"\"" + src + u"\" \"" + dst + u"\" /E");
    ASSERT_TRUE(job);
    const auto result = qvrobocopy::CopyFiles(*job);
    EXPECT_EQ(qvrobocopy::ExitCode(result), 16) << text::ToUtf8(dst);
  }
  // The refusal has to come before any destination folder is created.
  EXPECT_FALSE(platform::PathExists(src + u"\\inner"));
  EXPECT_FALSE(platform::PathExists(src + u"\\deeper"));
  // A sibling whose name begins like the source's is no part of it.
  const auto sibling = Parse(u"\"" + src + u"\" \"" + Root() + u"\\src2\" /E");
  ASSERT_TRUE(sibling);
  EXPECT_EQ(qvrobocopy::ExitCode(qvrobocopy::CopyFiles(*sibling)), 1);
}

TEST_F(RobocopyCopyTest, LinksAreNeitherFollowedNorCopied) {
  namespace fs = std::filesystem;
  const std::u16string from = Root() + u"\\new", to = Root() + u"\\old";
  Write(from + u"\\Extensions\\x\\file", "x");
  const std::string outside = env_.MakeFolder("outside");
  qvtest::WriteFile(outside + "/secret", "outside");
  fs::create_directory_symlink(outside, env_.root() + "/new/Extensions/x/out");
  // This link points back at an ancestor, so following it would descend without end; the one
  // before it leads out of the source tree.
  fs::create_directory_symlink(env_.root() + "/new", env_.root() + "/new/Extensions/x/loop");
  const auto job = Parse(driver::RobocopyFolderParameters(from, to, u"\\Extensions", u"0000-0001"));
  ASSERT_TRUE(job);
  const auto result = qvrobocopy::CopyFiles(*job);
  EXPECT_EQ(qvrobocopy::ExitCode(result), 1);
  EXPECT_EQ(platform::ReadWholeFile(to + u"\\Extensions\\x\\file"), "x");
  // symlink_status looks at the link itself. A plain exists would follow it and could miss a
  // copied link whose target is absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(env_.root() + "/old/Extensions/x/out")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(env_.root() + "/old/Extensions/x/loop")));
}

TEST_F(RobocopyCopyTest, CopyStopsWhenTheWindowEndsAndSaysSo) {
  const std::u16string from = Root() + u"\\new", to = Root() + u"\\old";
  for (int i = 0; i < 10; ++i) Write(from + u"\\d\\f" + text::FromAscii(std::to_string(i)), "x");
  const auto job = Parse(u"\"" + from + u"\" \"" + to + u"\" /E /rh:1059-1100");
  ASSERT_TRUE(job);
  // The callback answers true to its first three calls and false from the fourth on, so the stop
  // does not depend on the real time of day.
  int asked = 0;
  // The window closes after three entries.
  const auto result = qvrobocopy::CopyFiles(*job, [&] { return ++asked <= 3; });
  EXPECT_TRUE(result.stopped);
  // The bound is loose because the callback is asked per entry, and a folder may use up one of the
  // answers.
  EXPECT_LT(result.copied, 10);
  // Stopping early gives 8 even if some files were already copied, so it outranks the 1 of a
  // successful copy.
  EXPECT_EQ(qvrobocopy::ExitCode(result), 8);
}

TEST_F(RobocopyCopyTest, DetachedStartRunsTheCopierAfterTheCallerReturns) {
  // The spaces in both names check that the quoting survives the way through a real process start.
  const std::u16string from = Root() + u"\\new profile", to = Root() + u"\\old profile";
  Write(from + u"\\pref", "detached");
  ASSERT_TRUE(platform::CreateDirectories(to));
  ASSERT_TRUE(platform::StartProgramDetached(text::FromUtf8(QV_ROBOCOPY_PATH),
                                             driver::RobocopyFileParameters(from, to, u"pref")));
  // The copier runs on its own; give it time.
  for (int i = 0; i < 200 && !platform::FileExists(to + u"\\pref"); ++i) {
    // The loop ends as soon as the file appears and gives up after 200 rounds of 50 ms, about ten
    // seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(platform::ReadWholeFile(to + u"\\pref"), "detached");

  // A program that cannot be started must be reported to the caller, both for a full path and for
  // a bare name.
  EXPECT_FALSE(platform::StartProgramDetached(Root() + u"\\no-such-program", u""));
  EXPECT_FALSE(platform::StartProgramDetached(u"no-such-program-anywhere.exe", u""));
}

}  // namespace
