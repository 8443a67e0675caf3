#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/debug_log.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/profile_copy.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The times are zero-padded to four digits and both ends wrap on their own: 10:58 gives 1059-1100,
// 23:58 gives 2359-0000 and 23:59 gives 0000-0001. A plain addition without the carry would give
// 1060 or 2400.
TEST(RobocopyRunHoursTest, WindowOpensInOneMinuteAndLastsOne) {
  const struct {
    int hour, minute;
    std::u16string window;
  } cases[] = {
      {10, 58, u"1059-1100"}, {23, 58, u"2359-0000"}, {23, 59, u"0000-0001"},
      {0, 0, u"0001-0002"},   {9, 5, u"0906-0907"},   {12, 59, u"1300-1301"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver::RobocopyRunHours(c.hour, c.minute), c.window) << c.hour << ":" << c.minute;
  }
}

// A folder part brings its own leading backslash and is appended to both roots, so the two ends
// name the same subfolder. A file part is a separate third argument while the roots stay bare.
// Only the folder form has /rh, which is what holds it back until the window.
TEST(RobocopyParametersTest, FoldersWaitForTheWindowTheFileGoesAtOnce) {
  EXPECT_EQ(driver::RobocopyFolderParameters(u"C:\\new", u"C:\\old", u"\\Local Storage", u"1059-1100"),
            u"\"C:\\new\\Local Storage\" \"C:\\old\\Local Storage\" *.* /rh:1059-1100 /E /MT:128");
  EXPECT_EQ(driver::RobocopyFileParameters(u"C:\\new", u"C:\\old", u"pref"), u"\"C:\\new\" \"C:\\old\" \"pref\"");
}

// One recorded launch. The defaulted equality compares both strings exactly, so the tests also pin
// quoting, spacing and the order of the switches.
struct Start {
  std::u16string program;
  std::u16string parameters;
  bool operator==(const Start&) const = default;
};

class ProfileCopyTest : public ::testing::Test {
 protected:
  // The hooks and the log sink are set for the whole process, not handed to the call under test,
  // so they must be in place before Run.
  void SetUp() override {
    appdata_ = env_.AppData();
    source_ = appdata_ + u"\\qovaro\\browser\\profile";
    target_ = appdata_ + u"\\qovaro\\qovarobrowser\\user_data\\default\\chrome_profile";
    driver::ProfileCopyHooks hooks;
    // Returning true tells the caller that the launch worked, so it goes on to the next one
    // although nothing was started.
    hooks.start_program = [this](const std::u16string& program, const std::u16string& parameters) {
      starts_.push_back({program, parameters});
      return true;
    };
    // The fixed time of 10:58 makes the window 1059-1100, the value the expected parameters and
    // the log line below contain. With the real clock they would change from minute to minute.
    hooks.local_time = [] {
      platform::LocalTime t;
      t.hour = 10;
      t.minute = 58;
      return t;
    };
    driver::SetProfileCopyHooksForTesting(hooks);
    driver::SetDebugLog(true);
    // The sink takes a lock before it appends, so lines logged from more than one thread cannot
    // corrupt the vector.
    platform::SetDebugLogSinkForTesting([this](int, std::string_view, const std::u16string& line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_.push_back(text::ToUtf8(line));
    });
  }
  // The launch hook and the sink both capture this, so they have to be gone before the fixture
  // object is destroyed; a later call would reach into a dead object.
  void TearDown() override {
    driver::SetProfileCopyHooksForTesting({});
    platform::SetDebugLogSinkForTesting(nullptr);
    driver::SetDebugLog(false);
  }

  // The callee takes ownership of the request, so each call builds a fresh one. That lets a test
  // call Run twice on the same pair of folders.
  int Run() {
    return driver::CopyChromeExtensions(std::make_unique<driver::ProfileCopyRequest>(driver::ProfileCopyRequest{source_, target_}));
  }

  // Everything before the last backslash is the parent folder and is created first. A failed
  // ASSERT here leaves only this helper, not the calling test, which goes on with the file
  // missing.
  void Write(const std::u16string& path, const std::string& content) {
    ASSERT_TRUE(platform::CreateDirectories(path.substr(0, path.rfind(u'\\'))));
    ASSERT_TRUE(platform::WriteWholeFile(path, content));
  }

  // Declared first and so destroyed last, after the paths and records that were gathered while the
  // temporary folders existed.
  qvtest::TempEnvironment env_;
  std::u16string appdata_, source_, target_;
  std::vector<Start> starts_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST_F(ProfileCopyTest, PartsMoveIntoTheNewProfileAndRobocopyCopiesThemBack) {
  Write(source_ + u"\\Extensions\\abc\\1.0\\manifest.json", "legacy manifest");
  Write(source_ + u"\\Local Storage\\abc.localstorage", "storage");
  Write(source_ + u"\\pref", "legacy pref");
  Write(source_ + u"\\Cache\\data", "stays");
  // The new profile has an Extensions folder of its own already; it gives way.
  Write(target_ + u"\\Extensions\\stale\\manifest.json", "stale");
  // Unlike Extensions, which is replaced as a whole, Local Storage is merged: this file must still
  // be there next to the legacy one after the run.
  Write(target_ + u"\\Local Storage\\own.localstorage", "own");

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(platform::ReadWholeFile(target_ + u"\\Extensions\\abc\\1.0\\manifest.json"), "legacy manifest");
  EXPECT_FALSE(platform::PathExists(target_ + u"\\Extensions\\stale"));
  EXPECT_EQ(platform::ReadWholeFile(target_ + u"\\Local Storage\\abc.localstorage"), "storage");
  EXPECT_EQ(platform::ReadWholeFile(target_ + u"\\Local Storage\\own.localstorage"), "own");
  EXPECT_EQ(platform::ReadWholeFile(target_ + u"\\pref"), "legacy pref");
  EXPECT_FALSE(platform::PathExists(source_ + u"\\Extensions"));
  EXPECT_FALSE(platform::PathExists(source_ + u"\\pref"));
  // Cache is not one of the parts that move, so it stays in the legacy profile.
  EXPECT_TRUE(platform::PathExists(source_ + u"\\Cache\\data"));

  // The launches go from the new profile to the legacy one, the reverse of the move. The order
  // counts too: pref comes first with no window, then the two folders with the same window.
  EXPECT_THAT(starts_,
              ElementsAre(Start{u"robocopy.exe", u"\"" + target_ + u"\" \"" + source_ + u"\" \"pref\""},
                          Start{u"robocopy.exe", u"\"" + target_ + u"\\Extensions\" \"" + source_ +
                                                     u"\\Extensions\" *.* /rh:1059-1100 /E /MT:128"},
                          Start{u"robocopy.exe", u"\"" + target_ + u"\\Local Storage\" \"" + source_ +
                                                     u"\\Local Storage\" *.* /rh:1059-1100 /E /MT:128"}));
  EXPECT_THAT(log_, Contains("robocopy.exe will execute between 1059-1100\r\n"));
}

// Only pref exists, yet three launches are expected: the launches do not depend on which parts
// were found.
TEST_F(ProfileCopyTest, MissingPartsAreSkippedAndTheCopyStillStarts) {
  Write(source_ + u"\\pref", "only pref");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(platform::DirectoryExists(target_));  // created with its parents
  EXPECT_EQ(platform::ReadWholeFile(target_ + u"\\pref"), "only pref");
  EXPECT_EQ(starts_.size(), 3u);
}

TEST_F(ProfileCopyTest, WithoutALegacyProfileNothingHappens) {
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(platform::PathExists(target_));
  EXPECT_THAT(starts_, IsEmpty());
  // This has to be an ASSERT, since the next line indexes the first element. The single line also
  // shows that the run ended before it logged a robocopy window.
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_THAT(log_[0], ::testing::StartsWith("CopyChromeExtensions consumes "));
  EXPECT_EQ(driver::CopyChromeExtensions(nullptr), 1);
}

// The target folder has to exist before anything moves. Here a plain file blocks its parent, so
// pref must stay where it was and no launch may be recorded, while the result is still 0.
TEST_F(ProfileCopyTest, ANewProfileThatCannotBeCreatedGetsNothing) {
  Write(source_ + u"\\pref", "pref");
  // A file where the new profile's parent folder should be.
  Write(appdata_ + u"\\qovaro\\qovarobrowser\\user_data\\default", "in the way");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform::ReadWholeFile(source_ + u"\\pref"), "pref");
  EXPECT_THAT(starts_, IsEmpty());
}

TEST_F(ProfileCopyTest, ExtensionsAreDeletedOnlyWhenTheirReplacementIsThere) {
  Write(source_ + u"\\Extensions\\abc\\manifest.json", "legacy");
  Write(source_ + u"\\pref", "pref");
  EXPECT_EQ(Run(), 0);
  // A second run before the copy back: the legacy profile has no Extensions
  // now, and the moved ones must stay.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform::ReadWholeFile(target_ + u"\\Extensions\\abc\\manifest.json"), "legacy");
}

// The states a run ended between its two moves leaves behind: the old
// Extensions set aside and none in place (put back, then replaced), or set
// aside beside the legacy one already in (cleared).
TEST_F(ProfileCopyTest, ARunCutShortBetweenItsMovesIsCompletedByTheNext) {
  // The set-aside folder is a container: the old Extensions folder lies inside it under its own
  // name, hence the doubled path below.
  const std::u16string set_aside = target_ + u"\\Extensions.replaced";
  struct Case {
    const char* name;
    bool legacy_still_there;
    bool legacy_already_in;
    const char* expected;
  };
  // In the first case the old folder is put back and then replaced by the legacy one. In the
  // second the legacy one is already in place, so the old is dropped. In the third there is no
  // legacy one to be had, so the old one returns and stays.
  for (const Case& c : {Case{"cut after setting aside", true, false, "legacy"},
                        Case{"cut after the legacy one arrived", false, true, "legacy"},
                        Case{"legacy move failed earlier", false, false, "old"}}) {
    SCOPED_TRACE(c.name);
    // The cases share one temporary environment, so both trees are cleared to keep one case's
    // leftovers out of the next.
    platform::RemoveTree(source_);
    platform::RemoveTree(target_);
    Write(set_aside + u"\\Extensions\\abc\\manifest.json", "old");
    Write(source_ + u"\\pref", "pref");
    if (c.legacy_still_there) Write(source_ + u"\\Extensions\\abc\\manifest.json", "legacy");
    if (c.legacy_already_in) Write(target_ + u"\\Extensions\\abc\\manifest.json", "legacy");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(platform::ReadWholeFile(target_ + u"\\Extensions\\abc\\manifest.json"), c.expected);
    // Whatever the starting state, the set-aside folder must be gone, or a later run would take it
    // for another interrupted one.
    EXPECT_FALSE(platform::PathExists(set_aside));
  }
}

TEST_F(ProfileCopyTest, LegacyLinkMovesAsTheLinkItsFolderIsNotEmptied) {
  namespace fs = std::filesystem;
  const fs::path outside = env_.MakeFolder("outside");
  qvtest::WriteFile((outside / "mine.localstorage").string(), "outside data");
  Write(source_ + u"\\pref", "pref");
  // The legacy Local Storage is a link to a folder outside the profile; the
  // new profile has a Local Storage of its own to merge into.
  fs::create_directory_symlink(outside, text::ToUtf8(platform::ToNativePath(source_)) + "/Local Storage");
  Write(target_ + u"\\Local Storage\\own.localstorage", "own");

  EXPECT_EQ(Run(), 0);

  // Merging file by file through the link would have moved this file out of a folder that is not
  // part of the profile.
  EXPECT_EQ(qvtest::ReadFile((outside / "mine.localstorage").string()), "outside data");
  // The link itself now stands at the target path, so the new profile's own folder has given way
  // instead of being merged.
  EXPECT_TRUE(platform::IsLink(target_ + u"\\Local Storage"));
}

TEST_F(ProfileCopyTest, TargetLinkIsReplacedAsTheLinkItsFolderIsNotWritten) {
  namespace fs = std::filesystem;
  const fs::path outside = env_.MakeFolder("outside_target");
  // The outside file has the same name as the legacy one on purpose: a merge that followed the
  // link would overwrite it, and the changed content would show.
  qvtest::WriteFile((outside / "abc.localstorage").string(), "outside data");
  Write(source_ + u"\\Local Storage\\abc.localstorage", "legacy");
  // The new profile's Local Storage is a link to a folder outside.
  ASSERT_TRUE(platform::CreateDirectories(target_));
  fs::create_directory_symlink(outside, text::ToUtf8(platform::ToNativePath(target_)) + "/Local Storage");

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(qvtest::ReadFile((outside / "abc.localstorage").string()), "outside data");
  EXPECT_FALSE(platform::IsLink(target_ + u"\\Local Storage"));
  EXPECT_EQ(platform::ReadWholeFile(target_ + u"\\Local Storage\\abc.localstorage"), "legacy");
}

// Here the whole new profile folder is a link, not just one part of it. The run must move nothing
// and launch nothing, so both the outside folder and the legacy Extensions keep their content.
TEST_F(ProfileCopyTest, AProfileFolderThatIsALinkIsLeftAlone) {
  namespace fs = std::filesystem;
  const fs::path outside = env_.MakeFolder("elsewhere");
  qvtest::WriteFile((outside / "Extensions" / "x" / "manifest.json").string(), "outside");
  Write(source_ + u"\\Extensions\\abc\\manifest.json", "legacy");
  const std::string target = text::ToUtf8(platform::ToNativePath(target_));
  // Creating a symlink does not create missing parents, and the last component must stay free for
  // the link itself.
  fs::create_directories(fs::path(target).parent_path());
  fs::create_directory_symlink(outside, target);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(qvtest::ReadFile((outside / "Extensions" / "x" / "manifest.json").string()), "outside");
  EXPECT_EQ(platform::ReadWholeFile(source_ + u"\\Extensions\\abc\\manifest.json"), "legacy");
  EXPECT_THAT(starts_, IsEmpty());
}

}  // namespace
