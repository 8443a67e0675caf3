/*
 * Checks the platform layer's file functions on a real directory tree. Paths go in the Windows
 * way, with backslashes and in varying letter case, and the outcome is mostly looked at through
 * native calls with exact names, which shows the entry on disk that a path was resolved to. Each
 * test builds its tree in a temporary environment, whose root is also the parent of the known
 * folders. The tests cover name resolution, concurrent creation, listing, moving and copying,
 * symbolic links, and the permissions of new files and folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
 protected:
  // The root is a native path with forward slashes, and tests append parts with backslashes, so
  // most paths here mix both separators.
  std::u16string Root() { return text::FromUtf8(env_.root()); }
  qvtest::TempEnvironment env_;
};

TEST_F(FileSystemTest, ComponentsResolveWithoutRegardToCaseAndSeparators) {
  qvtest::WriteFile(env_.root() + "/Qovaro/Browser/UserData/history.db", "x");
  // The spellings differ from the stored name in letter case, in the kind and doubling of
  // separators, and in a `.` component that has to be skipped.
  const std::u16string variants[] = {
      Root() + u"\\qovaro\\browser\\userdata\\HISTORY.DB",
      Root() + u"/QOVARO/Browser\\\\UserData//history.db",
      Root() + u"\\Qovaro\\.\\Browser\\UserData\\history.db",
  };
  for (const auto& v : variants) {
    EXPECT_TRUE(platform::FileExists(v)) << text::ToUtf8(v);
    EXPECT_EQ(platform::ReadWholeFile(v).value_or(""), "x");
  }
  EXPECT_TRUE(platform::DirectoryExists(Root() + u"\\QOVARO\\BROWSER"));
  // The path resolves to a folder, and a folder does not count as a file.
  EXPECT_FALSE(platform::FileExists(Root() + u"\\qovaro\\browser"));

  // A new file below folders of another case lands in the existing folders.
  ASSERT_TRUE(platform::WriteWholeFile(Root() + u"\\QOVARO\\browser\\new.txt", "n"));
  // Read back under the exact native name: a second folder QOVARO made beside the first would
  // leave this file missing.
  EXPECT_EQ(qvtest::ReadFile(env_.root() + "/Qovaro/Browser/new.txt"), "n");
}

TEST_F(FileSystemTest, CreateSingleDirectoryNeedsItsParent) {
  // Only the last component may be missing. The folder `a` does not exist yet, so nothing can be
  // made below it.
  EXPECT_FALSE(platform::CreateSingleDirectory(Root() + u"\\a\\b"));
  EXPECT_TRUE(platform::CreateSingleDirectory(Root() + u"\\a"));
  EXPECT_FALSE(platform::CreateSingleDirectory(Root() + u"\\A"));  // exists already, in another case
  // The existing `a` is no obstacle here, and both missing levels are made in one call.
  EXPECT_TRUE(platform::CreateDirectories(Root() + u"\\a\\b\\c"));
  EXPECT_TRUE(fs::is_directory(env_.root() + "/a/b/c"));
}

TEST_F(FileSystemTest, AtomicWriteReplacesWholeAndKeepsMode) {
  const std::u16string file = Root() + u"\\secret.bin";
  ASSERT_TRUE(platform::WriteFileAtomic(file, "old"));
  ASSERT_TRUE(platform::RestrictToOwner(file));
  // The first file has been narrowed to its owner, and the file that takes its place must have the
  // same mode. The longer content makes a partial write show in the size.
  ASSERT_TRUE(platform::WriteFileAtomic(file, std::string(100000, 'n')));
  EXPECT_EQ(platform::ReadWholeFile(file)->size(), 100000u);
  EXPECT_EQ(fs::status(env_.root() + "/secret.bin").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // No temporary files are left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(env_.root()), fs::directory_iterator()), 1);
}

TEST_F(FileSystemTest, ListingReportsHiddenAndSystemAttributes) {
  env_.MakeFolder("users/plain");
  env_.MakeFolder("users/.dot");
  env_.MakeFolder("users/marked");
  env_.MakeFolder("users/sys");
  qvtest::WriteFile(env_.root() + "/users/file.txt", "");
  // A leading dot hides a folder by itself. These two get their attributes through the platform
  // layer, and the listing has to report them again.
  ASSERT_TRUE(platform::SetFileAttributes(Root() + u"\\users\\marked", platform::kAttrHidden));
  ASSERT_TRUE(platform::SetFileAttributes(Root() + u"\\users\\sys", platform::kAttrSystem | platform::kAttrHidden));

  std::map<std::u16string, platform::DirEntry> by_name;
  // Entries are looked up by name because the order of the listing is not relied on. The folder is
  // stored as `users` and asked for in capitals.
  for (auto& e : platform::ListDirectory(Root() + u"\\USERS")) by_name[e.name] = e;
  // Four folders and one file make five, so `.` and `..` are not listed. The check is fatal and
  // comes first because operator[] would add a blank entry for a missing name.
  ASSERT_EQ(by_name.size(), 5u);
  EXPECT_TRUE(by_name[u"plain"].is_directory);
  EXPECT_FALSE(by_name[u"plain"].is_hidden || by_name[u"plain"].is_system);
  EXPECT_TRUE(by_name[u".dot"].is_hidden);
  EXPECT_TRUE(by_name[u"marked"].is_hidden);
  EXPECT_FALSE(by_name[u"marked"].is_system);
  EXPECT_TRUE(by_name[u"sys"].is_system);
  EXPECT_FALSE(by_name[u"file.txt"].is_directory);
  EXPECT_TRUE(platform::ListDirectory(Root() + u"\\missing").empty());
}

TEST_F(FileSystemTest, MoveIntoFolderMergesAndReplacesAsTheShellDoes) {
  // The file a/1.txt exists on both sides and b.txt only at the destination. A merge replaces the
  // first and keeps the second; swapping the whole folder Ext would lose b.txt.
  qvtest::WriteFile(env_.root() + "/src/Ext/a/1.txt", "new1");
  qvtest::WriteFile(env_.root() + "/src/pref", "pref");
  qvtest::WriteFile(env_.root() + "/dst/Ext/a/1.txt", "old1");
  qvtest::WriteFile(env_.root() + "/dst/Ext/b.txt", "keep");
  qvtest::WriteFile(env_.root() + "/dst/pref", "oldpref");

  EXPECT_TRUE(platform::MoveIntoFolder(Root() + u"\\src\\Ext", Root() + u"\\dst"));
  EXPECT_TRUE(platform::MoveIntoFolder(Root() + u"\\src\\pref", Root() + u"\\dst"));
  EXPECT_FALSE(platform::MoveIntoFolder(Root() + u"\\src\\missing", Root() + u"\\dst"));
  EXPECT_EQ(qvtest::ReadFile(env_.root() + "/dst/Ext/a/1.txt"), "new1");
  EXPECT_EQ(qvtest::ReadFile(env_.root() + "/dst/Ext/b.txt"), "keep");
  EXPECT_EQ(qvtest::ReadFile(env_.root() + "/dst/pref"), "pref");
  // Nothing may remain at the source, even where the folder was merged into an existing one
  // instead of being renamed.
  EXPECT_FALSE(fs::exists(env_.root() + "/src/Ext"));
  EXPECT_FALSE(fs::exists(env_.root() + "/src/pref"));
}

TEST_F(FileSystemTest, KnownFoldersLiveBelowTheRoot) {
  std::u16string appdata, temp;
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata));
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kTemp, temp));
  // The returned path has forward slashes throughout. Callers may still append parts with
  // backslashes, as the permission test below does.
  EXPECT_EQ(appdata, Root() + u"/AppData/Roaming");
  EXPECT_TRUE(platform::DirectoryExists(temp));
  EXPECT_EQ(platform::EnvironmentRoot(), Root());
}

TEST(FileSystemCaseTest, CreatorsOfNamesDifferingInCaseMakeOneFolder) {
  // Threads that create the same tree spelled in different case at once
  // must end in one tree, as on Windows.
  for (int round = 0; round < 20; ++round) {
    // Each round needs a fresh tree, because threads can only compete over folders that do not
    // exist yet. A race shows up now and then, hence the repetition.
    qvtest::TempEnvironment env;
    const std::u16string base = text::FromUtf8(env.MakeFolder("r"));
    // Down to the last level the four paths differ in letter case only; then each has a folder of
    // its own, from a to d.
    const std::u16string spellings[] = {u"\\qovaro\\qovarobrowser\\user_data\\a", u"\\Qovaro\\QovaroBrowser\\user_data\\b",
                                        u"\\QOVARO\\qovaroBROWSER\\User_Data\\c", u"\\qovaro\\QovaroBrowser\\USER_DATA\\d"};
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (const auto& s : spellings) {
      // Each thread gets its own copy of the path. Failures are only counted here and are checked
      // once all threads have been joined.
      threads.emplace_back([&, s] {
        if (!platform::CreateDirectories(base + s)) ++failed;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    std::vector<std::string> top;
    for (const auto& e : std::filesystem::directory_iterator(text::ToUtf8(base))) top.push_back(e.path().filename().string());
    // Which spelling wins depends on timing, so the number of top folders is checked and not the
    // name.
    ASSERT_EQ(top.size(), 1u) << "round " << round << ": " << ::testing::PrintToString(top);
    std::vector<std::string> users;
    for (const auto& e : std::filesystem::recursive_directory_iterator(text::ToUtf8(base))) {
      // The spelling of this level depends on timing too, so each of the three is accepted as the
      // parent.
      if (e.path().parent_path().filename() == "user_data" || e.path().parent_path().filename() == "User_Data" ||
          e.path().parent_path().filename() == "USER_DATA") {
        users.push_back(e.path().filename().string());
      }
    }
    // Directory iterators give no fixed order, so the names are sorted before they are compared.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"a", "b", "c", "d"})) << "round " << round;
  }
}

TEST(FileSystemCaseTest, TheExactNameWinsOverOneDifferingInCase) {
  qvtest::TempEnvironment env;
  const std::string base = env.MakeFolder("x");
  // Two native folders that differ only in case need a case-sensitive file system below the test.
  // Windows could not hold both.
  qvtest::WriteFile(base + "/Mine/file", "upper");
  qvtest::WriteFile(base + "/mine/file", "lower");
  const std::u16string b = text::FromUtf8(base);
  EXPECT_EQ(platform::ReadWholeFile(b + u"\\Mine\\file"), "upper");
  EXPECT_EQ(platform::ReadWholeFile(b + u"\\mine\\file"), "lower");
  // MINE is the exact name of neither folder, so either file is a valid answer, and the test asks
  // only that one is found.
  EXPECT_EQ(platform::ReadWholeFile(b + u"\\MINE\\file").has_value(), true);
}

TEST(FileSystemNameTest, NamesWindowsCannotHoldAreNotListed) {
  qvtest::TempEnvironment env;
  const std::string base = env.MakeFolder("UserData");
  // Each of these is a single legal name on the native file system but has a character that
  // Windows names cannot contain. Read as a Windows path, the first would lead three levels up and
  // out of the folder.
  const std::string names[] = {"..\\..\\..\\escape", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "tab\tname"};
  for (const auto& n : names) fs::create_directory(base + "/" + n);
  // This name has digits only and is the one entry that the listing must return.
  fs::create_directory(base + "/610062006300");
  std::vector<std::u16string> listed;
  for (const auto& e : platform::ListDirectory(text::FromUtf8(base))) listed.push_back(e.name);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"610062006300"}));
}

TEST(KnownFolderTest, UsersOwnFoldersAreLookedUpNotMade) {
  qvtest::TempEnvironment env;
  std::u16string desktop, appdata;
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kDesktop, desktop));
  EXPECT_FALSE(desktop.empty());
  // The call succeeds and gives a path although no folder is there, so a caller that needs the
  // desktop has to check for it.
  EXPECT_FALSE(platform::PathExists(desktop));
  // The program's own data folders are made as before.
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata));
  EXPECT_TRUE(platform::DirectoryExists(appdata));
}

TEST(FileSystemLinkTest, CopyTreeAndRemoveTreeNeverFollowLinks) {
  qvtest::TempEnvironment env;
  const std::string outside = env.MakeFolder("outside");
  qvtest::WriteFile(outside + "/keep", "keep");
  const std::string src = env.MakeFolder("src");
  qvtest::WriteFile(src + "/a/file", "a");
  // One link leads out of the tree and the other back to its top. Following the first would copy
  // or delete files outside, and following the second would never end.
  fs::create_directory_symlink(outside, src + "/a/link");
  fs::create_directory_symlink(src, src + "/a/loop");  // a loop back to the top
  // Links are left out of the copy, and that does not count as a failure.
  ASSERT_TRUE(platform::CopyTree(text::FromUtf8(src), text::FromUtf8(env.root() + "/dst")));
  EXPECT_EQ(qvtest::ReadFile(env.root() + "/dst/a/file"), "a");
  // symlink_status looks at the name itself and not at what it points to, so even a dangling link
  // in the copy would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(env.root() + "/dst/a/link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(env.root() + "/dst/a/loop")));
  ASSERT_TRUE(platform::RemoveTree(text::FromUtf8(src)));
  EXPECT_EQ(qvtest::ReadFile(outside + "/keep"), "keep");
}

TEST(FileSystemLinkTest, CopyFileReplacingReplacesALinkAtTheTargetAsTheLink) {
  qvtest::TempEnvironment env;
  const std::string dir = env.MakeFolder("store");
  const std::string outside = env.MakeFolder("outside") + "/user.txt";
  qvtest::WriteFile(outside, "user's");
  qvtest::WriteFile(dir + "/source", std::string(100000, 's'));
  struct Case {
    const char* name;
    bool link;      // a link at the target, to the user's file
    bool existing;  // a plain file at the target
  };
  const Case cases[] = {{"link", true, false}, {"plain file", false, true}, {"nothing", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first four letters give target-link, target-plai and target-noth, so no case meets a
    // file left by another.
    const std::string target = dir + "/target-" + std::string(c.name).substr(0, 4);
    if (c.link) fs::create_symlink(outside, target);
    if (c.existing) qvtest::WriteFile(target, "old");
    ASSERT_TRUE(platform::CopyFileReplacing(text::FromUtf8(dir + "/source"), text::FromUtf8(target)));
    // A copy written through the link would leave the link in place and put the 100000 bytes into
    // the user's file, which the last check would catch.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
    EXPECT_EQ(qvtest::ReadFile(target), std::string(100000, 's'));
    EXPECT_EQ(qvtest::ReadFile(outside), "user's");
  }
  // A source that cannot be read leaves the target as it was, and nothing
  // beside it.
  const std::string target = dir + "/kept";
  qvtest::WriteFile(target, "old");
  // Counted before the call, so a temporary file left by the failed copy would show as one entry
  // more.
  const size_t entries = platform::ListDirectory(text::FromUtf8(dir)).size();
  EXPECT_FALSE(platform::CopyFileReplacing(text::FromUtf8(dir + "/missing"), text::FromUtf8(target)));
  EXPECT_EQ(qvtest::ReadFile(target), "old");
  EXPECT_EQ(platform::ListDirectory(text::FromUtf8(dir)).size(), entries);
}

// Under the usual umask (022) everything the platform layer creates in the
// environment, from its root down, is readable by its owner only.
TEST(OwnerOnlyTest, TheEnvironmentIsItsUsersAlone) {
  qvtest::TempEnvironment env;
  // The mask belongs to the whole process, so the old value is kept and put back below. Under 022
  // a file created with mode 0666 comes out as 0644; owner-only modes must therefore come from the
  // layer itself.
  const mode_t previous = ::umask(022);
  const std::string root = env.root() + "/fresh/root";
  setenv("QV_ENV_ROOT", root.c_str(), 1);  // made by the layer itself
  const auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
  // A folder needs the execute bit to be entered, so owner-only means 0700 for folders and 0600
  // for files.
  const fs::perms folder = fs::perms::owner_all;
  const fs::perms file = fs::perms::owner_read | fs::perms::owner_write;

  std::u16string appdata;
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata));
  const std::string native = text::ToUtf8(appdata);
  ASSERT_TRUE(platform::CreateDirectories(appdata + u"\\Qovaro\\QovaroBrowser\\common\\settings"));
  const std::u16string settings = appdata + u"\\Qovaro\\QovaroBrowser\\common\\settings";
  ASSERT_TRUE(platform::WriteWholeFile(settings + u"\\whole", "w"));
  ASSERT_TRUE(platform::AppendToFile(settings + u"\\appended", "a"));
  ASSERT_TRUE(platform::WriteFileAtomic(settings + u"\\custom_setting.db", "cookie"));
  // Copies of files others may read become the owner's only.
  qvtest::WriteFile(env.root() + "/outside/tree/sub/f", "f");
  // The file gets mode 0644 and its folder 0755, so a copy that kept the modes of its source would
  // fail the checks below.
  fs::permissions(env.root() + "/outside/tree/sub/f", fs::perms::owner_read | fs::perms::owner_write |
                                                          fs::perms::group_read | fs::perms::others_read);
  fs::permissions(env.root() + "/outside/tree/sub", fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec | fs::perms::others_read |
                                                        fs::perms::others_exec);
  ASSERT_TRUE(platform::CopyFileTo(text::FromUtf8(env.root() + "/outside/tree/sub/f"), settings + u"\\copied", false));
  ASSERT_TRUE(platform::CopyTree(text::FromUtf8(env.root() + "/outside/tree"), appdata + u"\\tree"));
  {
    // The block ends the key's life before the registry folder and its file are looked at.
    auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetDword(u"data_migration_log", 1));
  }
  ::umask(previous);

  // The first entry cuts the last component off the root and so names `fresh`, the folder above
  // it, which the layer had to make as well.
  for (const std::string& f : {root.substr(0, root.rfind('/')), root, root + "/AppData", native,
                               native + "/Qovaro", native + "/Qovaro/QovaroBrowser/common/settings",
                               native + "/tree", native + "/tree/sub", root + "/registry"}) {
    EXPECT_EQ(mode(f), folder) << f;
  }
  const std::string s = native + "/Qovaro/QovaroBrowser/common/settings";
  for (const std::string& f : {s + "/whole", s + "/appended", s + "/custom_setting.db", s + "/copied",
                               native + "/tree/sub/f", root + "/registry/HKCU.json"}) {
    EXPECT_EQ(mode(f), file) << f;
  }
  // Points the platform layer back at the environment's own root before `env` is destroyed.
  setenv("QV_ENV_ROOT", env.root().c_str(), 1);
}

}  // namespace
