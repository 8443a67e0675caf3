// Legacy inputs a hostile or broken profile puts where the converters and
// the bookmark import look: special files in place of legacy files, and link
// loops in the folders the import walks.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/component.h"
#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/model/model_fixture.h"
#include "converter/converters/bookmark_sources.h"
#include "converter/converters/legacy_text_file.h"
#include "converter/converters/preference_file.h"
#include "converter/driver/entry.h"
#include "converter/records/record_file.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/sanitizers.h"
#include "support/temp_environment.h"

namespace {

namespace fs = std::filesystem;
using Bookmarks::CBookmarkNode;

// Runs `body` in a child process whose address space is limited, so that a
// reader that grows without end fails there instead of taking the machine's
// memory. The child's exit code: 0 when `body` returned true.
int RunLimited(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
#if !defined(QV_UNDER_SANITIZER)
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t{512} << 20;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
#endif
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
      _exit(5);
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Kinds of thing found where a legacy file should be.
struct SpecialFile {
  const char* what;
  std::function<void(const std::string& path)> make;
};

const std::vector<SpecialFile>& SpecialFiles() {
  static const std::vector<SpecialFile> kinds = {
      {"a named pipe nobody writes to", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a link to an endless device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"a link to a pipe",
       [](const std::string& p) {
         ASSERT_EQ(mkfifo((p + ".pipe").c_str(), 0600), 0);
         fs::create_symlink(p + ".pipe", p);
       }},
      {"a folder", [](const std::string& p) { fs::create_directories(p); }},
  };
  return kinds;
}

TEST(SpecialLegacyFiles, NoReaderTakesThemForAFile) {
  qvtest::TempEnvironment env;
  driver::RegisterComponents();
  const std::string folder = env.MakeFolder("legacy");
  // Every reader of legacy files, each asked for the special file.
  const struct {
    const char* reader;
    std::function<bool(const std::u16string&)> reads;  // true when it took something for the file
  } readers[] = {
      {"enciphered record file",
       [](const std::u16string& p) {
         std::u16string text;
         return ReadEncryptedRecordFile(p, text);
       }},
      {"legacy text file", [](const std::u16string& p) { return ReadLegacyTextFile(p).has_value(); }},
      {"legacy UTF-8 file", [](const std::u16string& p) { return ReadLegacyUtf8File(p).has_value(); }},
      {"legacy file in parts",
       [](const std::u16string& p) { return ForEachLegacyUtf8Part(p, 4096, [](std::string_view) { return true; }); }},
      {"preference file", [](const std::u16string& p) { return ReadPlainFile(p).has_value(); }},
      {"platform", [](const std::u16string& p) { return platform::ReadRegularFile(p).has_value(); }},
  };
  int n = 0;
  for (const auto& kind : SpecialFiles()) {
    const std::string path = folder + "/special" + std::to_string(n++);
    kind.make(path);
    for (const auto& r : readers) {
      EXPECT_EQ(RunLimited([&] { return !r.reads(text::FromUtf8(path)); }), 0)
          << r.reader << " read " << kind.what;
    }
  }
  // A link to a regular file is read as that file, exactly its content.
  qvtest::WriteFile(folder + "/real", "<r/>");
  fs::create_symlink(folder + "/real", folder + "/linked");
  EXPECT_EQ(platform::ReadRegularFile(text::FromUtf8(folder + "/linked")), std::optional<std::string>("<r/>"));
  EXPECT_EQ(platform::ReadRegularFile(text::FromUtf8(folder + "/real")), std::optional<std::string>("<r/>"));
  qvtest::WriteFile(folder + "/empty", "");
  EXPECT_EQ(platform::ReadRegularFile(text::FromUtf8(folder + "/empty")), std::optional<std::string>(""));
  EXPECT_FALSE(platform::ReadRegularFile(text::FromUtf8(folder + "/missing")));
}

class ImportWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::RegisterComponents();
    ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kLocalAppData, local_));
    ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kFavorites, favorites_));
  }
  void TearDown() override {
    Bookmarks::ReleaseBookmarkModel();
    base::Com::ClearService();
  }
  static std::string Native(const std::u16string& path) { return text::ToUtf8(platform::ToNativePath(path)); }
  void WriteShortcut(const std::u16string& relative, const std::string& url) {
    const std::u16string file = favorites_ + u"\\" + relative;
    ASSERT_TRUE(platform::CreateDirectories(file.substr(0, file.rfind(u'\\'))));
    ASSERT_TRUE(platform::WriteWholeFile(file, "[InternetShortcut]\r\nURL=" + url + "\r\n"));
  }
  // Titles of the tree, depth first, folders with their children in brackets.
  static std::string Shape(const CBookmarkNode& node) {
    std::string out;
    for (size_t i = 0; i < node.child_count(); ++i) {
      const CBookmarkNode& child = *node.GetChild(i);
      if (!out.empty()) out += " ";
      out += text::ToUtf8(child.title());
      if (child.is_folder()) out += "[" + Shape(child) + "]";
    }
    return out;
  }

  qvtest::TempEnvironment env_;
  std::u16string local_;
  std::u16string favorites_;
};

TEST_F(ImportWalkTest, LinksBackUpTheTreeAreNotFollowed) {
  // Two links back to Favorites below Favorites\Links: followed, they make
  // 2^depth paths.
  WriteShortcut(u"a.url", "http://a/");
  WriteShortcut(u"Links\\b.url", "http://b/");
  fs::create_symlink(Native(favorites_), Native(favorites_ + u"\\Links") + "/again");
  fs::create_symlink(Native(favorites_), Native(favorites_ + u"\\Links") + "/and again");
  // A link to a folder outside the tree is not followed either.
  const std::string outside = env_.MakeFolder("outside");
  qvtest::WriteFile(outside + "/c.url", "[InternetShortcut]\r\nURL=http://c/\r\n");
  fs::create_symlink(outside, Native(favorites_) + "/Outside");
  const int code = RunLimited([&] {
    const auto tree = BuildFavoritesTree(favorites_, nullptr, 1);
    std::vector<std::string> top;
    for (size_t i = 0; i < tree->child_count(); ++i) top.push_back(text::ToUtf8(tree->GetChild(i)->title()));
    std::sort(top.begin(), top.end());
    return top == std::vector<std::string>{"Links", "a"} && Shape(*tree).find("b") != std::string::npos &&
           Shape(*tree).find("again") == std::string::npos && Shape(*tree).find("Outside") == std::string::npos;
  });
  EXPECT_EQ(code, 0);

  // Chrome's "User Data" searched for a "Bookmarks" file: the same loop.
  const std::u16string user_data = local_ + u"\\Google\\Chrome\\User Data";
  ASSERT_TRUE(platform::CreateDirectories(user_data + u"\\Profile 1"));
  fs::create_symlink(Native(user_data), Native(user_data + u"\\Profile 1") + "/up");
  fs::create_symlink(Native(user_data), Native(user_data + u"\\Profile 1") + "/up again");
  EXPECT_EQ(RunLimited([&] {
              std::u16string found;
              return !FindFileRecursive(user_data, u"Bookmarks", found);
            }),
            0);
  qvtest::WriteFile(Native(user_data + u"\\Profile 1") + "/Bookmarks", "{}");
  std::u16string found;
  EXPECT_TRUE(FindFileRecursive(user_data, u"Bookmarks", found));
  EXPECT_NE(found.find(u"Profile 1"), std::u16string::npos);
}

TEST_F(ImportWalkTest, TheWalksEndWhenTheirBudgetRunsOut) {
  // Folders nested 30 deep, one shortcut in each: a budget of 20 entries
  // takes the first 10 levels (a folder and a shortcut each) and stops.
  std::u16string relative;
  for (int i = 0; i < 30; ++i) {
    relative += u"f" + text::FromAscii(std::to_string(i)) + u"\\";
    WriteShortcut(relative + u"s.url", "http://s/");
  }
  const auto tree = BuildFavoritesTree(favorites_, nullptr, 1, 20);
  size_t folders = 0;
  size_t bookmarks = 0;
  std::function<void(const CBookmarkNode&)> count = [&](const CBookmarkNode& node) {
    for (size_t i = 0; i < node.child_count(); ++i) {
      (node.GetChild(i)->is_folder() ? folders : bookmarks)++;
      count(*node.GetChild(i));
    }
  };
  count(*tree);
  EXPECT_EQ(folders + bookmarks, 20u);
  EXPECT_GE(folders, 10u);
  // With the full budget every level is there.
  folders = bookmarks = 0;
  count(*BuildFavoritesTree(favorites_, nullptr, 1));
  EXPECT_EQ(folders, 30u);
  EXPECT_EQ(bookmarks, 30u);

  // The search for Chrome's file gives up after its budget too.
  qvtest::WriteFile(Native(favorites_ + u"\\" + relative) + "/Bookmarks", "{}");
  std::u16string found;
  EXPECT_FALSE(FindFileRecursive(favorites_, u"Bookmarks", found, 20));
  EXPECT_TRUE(FindFileRecursive(favorites_, u"Bookmarks", found));
}

TEST_F(ImportWalkTest, ChromeBookmarksThatAreNoFileImportNothing) {
  // Chrome installed for the user, its "Bookmarks" a pipe or an endless
  // device: the import ends and stores no bookmark.
  auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser,
                                         u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetString(u"Path", local_ + u"\\Google\\Chrome\\Application"));
  const std::u16string profile = local_ + u"\\Google\\Chrome\\User Data\\Default";
  ASSERT_TRUE(platform::CreateDirectories(profile));
  for (const auto& kind : SpecialFiles()) {
    if (std::string(kind.what) == "a folder") continue;  // not taken for the file in the first place
    fs::remove(Native(profile) + "/Bookmarks");
    fs::remove(Native(profile) + "/Bookmarks.pipe");
    kind.make(Native(profile) + "/Bookmarks");
    EXPECT_EQ(RunLimited([] {
                AutoImportBookmarks();
                return true;
              }),
              0)
        << kind.what;
    if (platform::FileExists(Bookmarks::BookmarkStorePath(0))) {
      EXPECT_EQ(qvtest::StoredTree(Bookmarks::BookmarkStorePath(0)), "") << kind.what;
    }
  }
}

}  // namespace
