// The bookmark actions of the real program: convert of type "bookmark",
// convertall on a sample profile (repeatedly: its conversions run at the same
// time), auto_import_bookmark, and a conversion killed at random moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "base/data_manager.h"
#include "base/db_password.h"
#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/model/model_fixture.h"
#include "converter/converters/bookmark_converter.h"
#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

// Must match the bookmarks that WriteSampleProfile puts in the profile. The same tree is spelled
// out in the converter's own sample test, so a change to the sample touches both.
const char kSampleTree[] =
    "News[Example News=https://news.example.com/ O'Brien & Sons <shop>=https://shop.example.org/ "
    "Weather=https://weather.example.com/] Mail=https://mail.example.net/";

// Blocks until the program ends and returns its exit code. When it cannot be started the result is
// -2, which no caller expects, so the test fails instead of passing on an old store.
int RunProgram(const std::vector<std::u16string>& args) {
  auto program = platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH), args);
  return program ? program->Wait() : -2;
}

TEST(BookmarkProgramTest, ConvertallCarriesTheSampleBookmarksEveryTime) {
  qvtest::TempEnvironment env;
  const std::u16string appdata = env.AppData();
  ASSERT_TRUE(legacyprofile::WriteSampleProfile(appdata, platform::GetCurrentUserName()));
  for (int run = 0; run < 4; ++run) {
    ASSERT_EQ(RunProgram({u"--action=convertall"}), 1);
    // From the second run on, the target already holds the previous result. The tree must stay the
    // same and not double, because a conversion replaces the store.
    EXPECT_EQ(qvtest::StoredTree(Bookmarks::BookmarkStorePath(0)), kSampleTree) << "run " << run;
    // Nothing of the staging store stays beside the store.
    for (const auto& entry : platform::ListDirectory(
             Bookmarks::BookmarkStorePath(0).substr(0, Bookmarks::BookmarkStorePath(0).rfind(u'\\')))) {
      // Searches for the marker anywhere in the name, so files that SQLite puts next to the
      // staging store, such as a journal, are caught too.
      EXPECT_EQ(entry.name.find(u".migrating"), std::u16string::npos) << text::ToUtf8(entry.name);
    }
  }
}

TEST(BookmarkProgramTest, ConvertOfTypeBookmark) {
  qvtest::TempEnvironment env;
  const std::u16string appdata = env.AppData();
  ASSERT_TRUE(legacyprofile::WriteSampleProfile(appdata, platform::GetCurrentUserName()));
  const std::u16string source =
      legacyprofile::LegacyLayout(appdata).DefaultUserFolder(platform::GetCurrentUserName());
  EXPECT_EQ(RunProgram({u"--action=convert", u"--type=bookmark", u"--source=" + source, u"--user=default"}), 1);
  EXPECT_EQ(qvtest::StoredTree(Bookmarks::BookmarkStorePath(0)), kSampleTree);
}

TEST(BookmarkProgramTest, AutoImportFromChrome) {
  qvtest::TempEnvironment env;
  std::u16string local;
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kLocalAppData, local));
  auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser,
                                         u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe");
  // The App Paths entry is what makes Chrome look installed. It names the Application folder,
  // whereas the bookmarks lie in the User Data folder beside it.
  ASSERT_TRUE(key && key->SetString(u"Path", local + u"\\Google\\Chrome\\Application"));
  const std::u16string file = local + u"\\Google\\Chrome\\User Data\\Default\\Bookmarks";
  ASSERT_TRUE(platform::CreateDirectories(file.substr(0, file.rfind(u'\\'))));
  ASSERT_TRUE(platform::WriteWholeFile(
      file, R"({"roots":{"bookmark_bar":{"type":"folder","name":"Bookmarks bar","date_added":"13348540800000000",
                "children":[{"type":"url","name":"A","url":"https://a.example/","date_added":"13348540800000000"}]},
                "other":{"type":"folder","name":"Other bookmarks","children":[]},
                "synced":{"type":"folder","name":"Mobile bookmarks","children":[]}},"version":1})"));
  // No source is given, so the program has to find the browser's profile by itself.
  EXPECT_EQ(RunProgram({u"--action=auto_import_bookmark"}), 1);
  // The two empty folders, "Other bookmarks" and "Mobile bookmarks", do not show up in the store;
  // the bookmarks bar becomes an ordinary top-level folder.
  EXPECT_EQ(qvtest::StoredTree(Bookmarks::BookmarkStorePath(0)), "Bookmarks bar[A=https://a.example/]");
}

// Killed at any moment, the conversion leaves the old store or the new one,
// whole: never an empty or partial store.
TEST(BookmarkProgramTest, KilledConversionLeavesTheOldStoreOrTheNewOne) {
  qvtest::TempEnvironment env;
  const std::u16string source = text::FromUtf8(env.MakeFolder("legacy"));
  constexpr size_t kItems = 20000;
  ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(source, legacyprofile::GenerateLegacyBookmarks(kItems)));
  const std::u16string store = Bookmarks::BookmarkStorePath(0);
  {
    Bookmarks::CBookmarkModel seed;
    ASSERT_TRUE(seed.InitWithStore(0, store) && seed.Load());
    ASSERT_EQ(seed.AddUrl(seed.GetRoot(), 0, u"old", u"http://old/", 1, nullptr), Bookmarks::kDone);
    ASSERT_TRUE(seed.Close());
  }
  // The fixed seed repeats the same sequence of waits on a given standard library, but where each
  // kill lands still depends on the machine.
  std::mt19937 random(20261216);
  bool saw_old = false;
  bool saw_new = false;
  // Runs at most six rounds, and stops after four or five if both outcomes have been seen by then.
  // If rounds 0 and 1 already show both, rounds 2 and 3 still run and the check at round 4 ends
  // the loop. The two flags only steer the loop.
  for (int round = 0; round < 6 && !(saw_old && saw_new && round >= 4); ++round) {
    // Once a new store has been seen, this happens before every later round. If the last kill left
    // the old store it does no harm: the result is again one single bookmark.
    if (saw_new) {  // start again from the old store
      Bookmarks::CBookmarkModel reset;
      ASSERT_TRUE(reset.InitWithStore(0, store) && reset.Load());
      ASSERT_EQ(reset.RemoveAll(), Bookmarks::kDone);
      ASSERT_EQ(reset.AddUrl(reset.GetRoot(), 0, u"old", u"http://old/", 1, nullptr), Bookmarks::kDone);
      ASSERT_TRUE(reset.Close());
    }
    auto program = platform::ChildProcess::Start(
        text::FromUtf8(QV_DATACONVERTER_PATH),
        {u"--action=convert", u"--type=bookmark", u"--source=" + source, u"--user=default"});
    ASSERT_TRUE(program);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 3000)(random)));
    program->Kill();
    // Waits for the killed process to be gone, so that the reader below does not open the store
    // while its files are still held.
    program->Wait();

    Bookmarks::CBookmarkModel reader;
    ASSERT_TRUE(reader.InitWithStore(0, store) && reader.Load());
    std::vector<Bookmarks::CBookmarkNode*> all;
    // An empty search text matches every node. The limit of 40000 lies well above the 20001 nodes
    // expected, so a store that held too much would not be cut down to the right number.
    reader.Search(u"", kItems * 2, all);
    // With no nodes at all the subtraction wraps to a huge value, which equals neither 1 nor
    // kItems, so an empty store fails the check below.
    const size_t nodes = all.size() - 1;  // without the root
    reader.Close();
    // One node is the seeded bookmark. Any other number has to be exactly 20000, so a partly
    // filled store is reported with its count.
    if (nodes == 1) {
      saw_old = true;
    } else {
      EXPECT_EQ(nodes, kItems) << "round " << round;
      saw_new = true;
    }
  }
}

}  // namespace

namespace {

// Two legacy folders of the default user (an account renamed leaves the old
// one behind): every run gives the same store, holding both folders'
// bookmarks.
TEST(BookmarkProgramTest, TwoFoldersOfTheDefaultUserMergeTheSameWayEveryRun) {
  qvtest::TempEnvironment env;
  const std::u16string appdata = env.AppData();
  const legacyprofile::LegacyLayout layout(appdata);
  auto older = legacyprofile::GenerateLegacyBookmarks(2000);
  for (auto& item : older) {
    // The suffix gives these bookmarks addresses of their own, so they are not merged with the
    // second folder's and can be counted. Folders have an empty address and must keep it, or they
    // would turn into bookmarks.
    if (!item.url.empty()) item.url += u"?renamed";
  }
  ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(layout.DefaultUserFolder(u"before the rename"), older));
  ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(layout.DefaultUserFolder(platform::GetCurrentUserName()),
                                                  legacyprofile::GenerateLegacyBookmarks(3000)));
  // Saved logins replace the store's tables: the current account's folder,
  // converted last, wins.
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(layout.DefaultUserFolder(u"before the rename"),
                                            legacyprofile::GenerateLogins(40, "old")));
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(layout.DefaultUserFolder(platform::GetCurrentUserName()),
                                            legacyprofile::GenerateLogins(20, "now")));
  std::u16string form_store;
  ASSERT_TRUE(base::GetUserStorePath(form_store));
  form_store += u"\\user_data\\default\\form\\form.db";
  std::string form_password;
  ASSERT_TRUE(base::GetDBPassword(form_store, form_password));
  std::string first;
  for (int run = 0; run < 5; ++run) {
    ASSERT_EQ(RunProgram({u"--action=convertall"}), 1);
    const std::string stored = qvtest::StoredTree(Bookmarks::BookmarkStorePath(0));
    size_t urls = 0, renamed = 0;
    // The stored tree prints a bookmark as title=url, so each "=http" is one bookmark; folders
    // have no equals sign before an address.
    for (size_t at = stored.find("=http"); at != std::string::npos; at = stored.find("=http", at + 1)) ++urls;
    for (size_t at = stored.find("?renamed"); at != std::string::npos; at = stored.find("?renamed", at + 1)) ++renamed;
    // All the bookmarks of the older folder must survive: its 2000 items less the folders among
    // them, which got no suffix.
    EXPECT_EQ(renamed, 2000u - static_cast<size_t>(std::count_if(older.begin(), older.end(), [](const auto& i) {
                                 return i.url.empty();
                               }))) << "run " << run;
    // More addresses than renamed ones means that the current account's bookmarks are in the store
    // as well.
    EXPECT_GT(urls, renamed) << "run " << run;
    // In SQLite a LIKE comparison yields 1 or 0, so each sum counts the matching rows. All three
    // numbers come from one query and so describe the same state of the table.
    const auto values = convtest::ReadRows(
        form_store, u"SELECT count(*), sum(value LIKE '%now%'), sum(value LIKE '%old%') FROM ControlTable;", 3,
        form_password);
    ASSERT_TRUE(values.has_value()) << "run " << run;
    ASSERT_EQ(values->size(), 1u);
    EXPECT_NE((*values)[0][0], u"0") << "run " << run;
    // The total equals the number of values containing "now", so every control comes from the
    // current account. Bookmarks merge across the two folders, but logins do not.
    EXPECT_EQ((*values)[0][0], (*values)[0][1]) << "run " << run << ": not only the current account's logins";
    EXPECT_EQ((*values)[0][2], u"0") << "run " << run;
    if (run == 0) first = stored;
    // Run 0 compares the tree with itself; runs 1 to 4 show that the order in which the folders
    // are merged does not vary.
    EXPECT_EQ(stored, first) << "run " << run;
    // Nothing of the staging store stays beside the store.
    for (const auto& entry : platform::ListDirectory(
             Bookmarks::BookmarkStorePath(0).substr(0, Bookmarks::BookmarkStorePath(0).rfind(u'\\')))) {
      EXPECT_EQ(entry.name.find(u".migrating"), std::u16string::npos) << text::ToUtf8(entry.name);
    }
  }
}

}  // namespace

namespace {

// A conversion cut by the program's time bound leaves no half-built store
// behind, and the old store as it was.
TEST(BookmarkProgramTest, AConversionCutByTheTimeBoundLeavesNoStagingFile) {
  qvtest::TempEnvironment env;
  const std::u16string source = text::FromUtf8(env.MakeFolder("legacy/0A73B7929C9546628F097CEEACA6E079"));
  ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(source, legacyprofile::GenerateLegacyBookmarks(40000)));
  const std::u16string store = Bookmarks::BookmarkStorePath(0);
  const std::u16string staging = CBookmarkConverter::StagingPathFor(store);
  // Bounds that cut the conversion while it reads, while it writes the new
  // store, and (the last) not at all, whatever the machine's speed.
  int cut = 0;
  // The bound goes in as the first argument, before the program's usual ones. If 100 and 200 leave
  // no store but 400 does, cut ends at 2 and the larger bounds are not tried.
  for (const char16_t* bound : {u"100", u"200", u"400", u"700", u"1000", u"1500", u"2500", u"60000"}) {
    SCOPED_TRACE(text::ToUtf8(bound));
    auto program = platform::ChildProcess::Start(
        text::FromUtf8(QV_BOUNDED_CONVERTER_PATH),
        {bound, u"--action=convert", u"--type=bookmark", u"--source=" + source, u"--user=default"});
    ASSERT_TRUE(program);
    // The exit code is 1 whether or not the conversion was cut, so it cannot tell the two apart;
    // the existence of the store does.
    EXPECT_EQ(program->Wait(), 1);
    EXPECT_FALSE(platform::FileExists(staging));
    EXPECT_FALSE(platform::FileExists(staging + u"-journal"));
    // No store is seeded in this test, so the file appears only once a conversion has put its
    // finished store in place. Every round before that starts from nothing.
    if (platform::FileExists(store)) break;
    ++cut;
  }
  // Needed because a conversion quick enough to beat the smallest bound would pass the staging
  // checks without ever being cut.
  EXPECT_GT(cut, 0) << "no bound cut the conversion";
  EXPECT_TRUE(platform::FileExists(store)) << "no bound let the conversion finish";
}

}  // namespace
