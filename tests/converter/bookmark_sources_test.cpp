/*
 * Checks the import of bookmarks from Chrome and Internet Explorer at two levels. The parsing
 * tests pass text straight to the readers and compare the tree, time, address or path that comes
 * back. The AutoImportTest tests lay out registry keys, profile files and favorites in a temporary
 * environment, call AutoImportBookmarks and read the bookmark store back. Trees are compared as
 * one line of text, in which a folder is title[children] and a bookmark is title=address. The
 * model is reached through a global accessor, so it has to be released before the store file is
 * read or removed.
 */
#include "converter/converters/bookmark_sources.h"

#include <gtest/gtest.h>

#include "base/component.h"
#include "base/debug_log.h"
#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/model/model_fixture.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/entry.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "settings/setting_manager.h"
#include "support/file_size_limit.h"
#include "support/temp_environment.h"

namespace {

using Bookmarks::CBookmarkNode;
using platform::RegRoot;

// Stands in as the date of a bookmark that carries none. It lies before 1704067200, the date in
// the sample file, so a test can tell a converted date from this fallback.
constexpr int64_t kNow = 1700000000;
constexpr char16_t kChromeKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";
constexpr char16_t kIeKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

// A "Bookmarks" file as Chrome writes it (checksum, guids, ids, meta_info,
// date_last_used, the three roots, version).
const char kChromeFile[] = R"({
   "checksum": "4f6b2a7d6e0c8e3f1b5a9d2c7e4f1a3b",
   "roots": {
      "bookmark_bar": {
         "children": [ {
            "date_added": "13348540800000000",
            "date_last_used": "13349000000000000",
            "guid": "0bc5d13f-2cba-5d74-951f-3f233fe6c908",
            "id": "5",
            "meta_info": { "power_bookmark_meta": "" },
            "name": "Example \u00e9 News",
            "type": "url",
            "url": "https://news.example.com/"
         }, {
            "children": [ {
               "date_added": "0",
               "date_last_used": "0",
               "guid": "6bc5d13f-2cba-5d74-951f-3f233fe6c901",
               "id": "7",
               "name": "Nested",
               "type": "url",
               "url": "https://nested.example.org/a?b=1&c=2"
            } ],
            "date_added": "13348987300000000",
            "date_last_used": "0",
            "date_modified": "13348987400000000",
            "guid": "1bc5d13f-2cba-5d74-951f-3f233fe6c902",
            "id": "6",
            "name": "Folder",
            "type": "folder"
         } ],
         "date_added": "13348987100000000",
         "date_last_used": "0",
         "date_modified": "0",
         "guid": "0bc5d13f-2cba-5d74-951f-3f233fe6c908",
         "id": "1",
         "name": "Bookmarks bar",
         "type": "folder"
      },
      "other": {
         "children": [  ],
         "date_added": "13348987100000000",
         "date_last_used": "0",
         "date_modified": "0",
         "guid": "82b081ec-3dd3-529c-8475-ab6c344590dd",
         "id": "2",
         "name": "Other bookmarks",
         "type": "folder"
      },
      "synced": {
         "children": [ {
            "date_added": "13348987500000000",
            "guid": "2bc5d13f-2cba-5d74-951f-3f233fe6c903",
            "id": "8",
            "name": "Phone",
            "type": "url",
            "url": "https://phone.example.net/"
         } ],
         "date_added": "13348987100000000",
         "date_last_used": "0",
         "date_modified": "0",
         "guid": "4cf2e351-0e85-532b-bb37-df045d8f8d0f",
         "id": "3",
         "name": "Mobile bookmarks",
         "type": "folder"
      }
   },
   "version": 1
}
)";

// The "other" root has no children and is missing from the expected tree, while the other two
// roots appear under their own names.
TEST(ChromeBookmarks, ReadsARealFile) {
  const auto tree = BuildChromeTree(kChromeFile, nullptr, kNow);
  EXPECT_EQ(tree->title(), kImportRootTitle);
  EXPECT_EQ(qvtest::DescribeChildren(*tree),
            "Bookmarks bar[Example \xC3\xA9 News=https://news.example.com/ "
            "Folder[Nested=https://nested.example.org/a?b=1&c=2]] "
            "Mobile bookmarks[Phone=https://phone.example.net/]");
  // 13348540800000000 microseconds since 1601 is 2024-01-01 00:00:00 UTC.
  EXPECT_EQ(tree->GetChild(0)->GetChild(0)->date_added(), 1704067200);
  EXPECT_EQ(tree->GetChild(0)->GetChild(1)->GetChild(0)->date_added(), kNow);  // "0": now
}

// An empty bookmark bar stays as "Bar[]" but an empty "other" folder is dropped. A url entry
// without an address, an entry of another type and an empty object are each skipped without losing
// the folder around them. Text that is no JSON object gives a root without children.
TEST(ChromeBookmarks, EmptyAndBrokenFiles) {
  struct Case {
    const char* json;
    const char* tree;
  };
  const Case cases[] = {
      {R"({"roots":{"bookmark_bar":{"type":"folder","name":"Bar","children":[]},
           "other":{"type":"folder","name":"Other","children":[]}}})",
       "Bar[]"},
      {R"({"roots":{"other":{"type":"folder","name":"Other","children":[{"type":"url","name":"o","url":"http://o/"}]}}})",
       "Other[o=http://o/]"},
      {R"({"roots":{"bookmark_bar":{"type":"folder","name":"Bar","children":[
           {"type":"url","name":"no address"},{"type":"separator","name":"s"},{}]}}})",
       "Bar[]"},
      {"", ""},
      {"{\"roots\": [", ""},
      {"[1,2,3]", ""},
  };
  for (const auto& c : cases) {
    // The result is dereferenced unchecked: even broken input has to yield a tree, not null.
    EXPECT_EQ(qvtest::DescribeChildren(*BuildChromeTree(c.json, nullptr, kNow)), c.tree) << c.json;
  }
}

// A Chrome file whose folders form one chain `depth` deep below the
// bookmark bar, a bookmark at its end and one beside the chain in the bar.
std::string ChromeChain(size_t depth) {
  // "top" goes in ahead of the chain, so the chain is child 1 of the bar. ChainDepth relies on
  // that position.
  std::string json = R"({"roots":{"bookmark_bar":{"type":"folder","name":"Bar","children":[)"
                     R"({"type":"url","name":"top","url":"http://top/"})";
  json += ",";
  // Each pass opens a folder and leaves its children array open; the second loop closes them with
  // one "]}" each. ChromeChain(2) thus gives top beside f[f[end]], and the last "]}}}" closes the
  // bar's array, the bar, the roots and the document.
  for (size_t i = 0; i < depth; ++i) json += R"({"type":"folder","name":"f","children":[)";
  json += R"({"type":"url","name":"end","url":"http://end/"})";
  for (size_t i = 0; i < depth; ++i) json += "]}";
  json += "]}}}";
  return json;
}

// How many folders of the chain were read.
size_t ChainDepth(const CBookmarkNode& bar) {
  // Walks down from child 1 through first children and stops at a bookmark or an empty folder. For
  // f[f[end]] it counts two folders and stops at "end"; a chain that was cut off ends at a folder
  // without children.
  size_t depth = 0;
  const CBookmarkNode* n = bar.child_count() > 1 ? bar.GetChild(1) : nullptr;
  for (; n && n->is_folder(); n = n->child_count() > 0 ? n->GetChild(0) : nullptr) ++depth;
  return depth;
}

TEST(ChromeBookmarks, NestingIsCheckedBeforeTheDocumentIsBuilt) {
  std::vector<std::u16string> failures;
  // Collects the failure lines logged while it lives. It is declared after the vector it writes to
  // and so is destroyed first, and its destructor also runs when an ASSERT leaves the test early,
  // so the sink never outlives the vector it refers to.
  struct FailureLines {
    explicit FailureLines(std::vector<std::u16string>& out) {
      driver::SetDebugLog(true);
      platform::SetDebugLogSinkForTesting([&out](int level, std::string_view, const std::u16string& line) {
        // Lines of other levels are ignored, so the count of exactly one below is not disturbed by
        // ordinary logging.
        if (level == driver::kLevelFailure) out.push_back(line);
      });
    }
    ~FailureLines() {
      platform::SetDebugLogSinkForTesting(nullptr);
      driver::SetDebugLog(false);
    }
  } capture(failures);
  struct Case {
    const char* name;
    std::string json;
    size_t chain_read;  // 0: refused as a whole, with a failure line
  };
  // The bar lies at depth 1 below the import root; the model keeps folders
  // up to its depth limit, and deeper input is left out as it always was.
  const size_t kept = Bookmarks::kMaxDepth - 1;
  const Case cases[] = {
      {"as deep as the model keeps", ChromeChain(kept - 1), kept - 1},
      {"somewhat deeper: the deep end is left out", ChromeChain(kept + 100), kept},
      {"nested far beyond", ChromeChain(5000), 0},
      {"nothing but brackets", std::string(1'000'000, '['), 0},
      {"brackets inside a folder",
       R"({"roots":{"bookmark_bar":{"type":"folder","name":"Bar","children":[)" + std::string(100'000, '['), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the one vector, so a refusal logged by an earlier case must not count for
    // this one.
    failures.clear();
    const auto tree = BuildChromeTree(c.json, nullptr, kNow);
    ASSERT_NE(tree, nullptr);
    if (c.chain_read > 0) {
      ASSERT_EQ(tree->child_count(), 1u);
      // The bookmark beside the chain has to survive even when the chain's deep end is left out.
      EXPECT_EQ(tree->GetChild(0)->GetChild(0)->title(), u"top");
      EXPECT_EQ(ChainDepth(*tree->GetChild(0)), c.chain_read);
      EXPECT_TRUE(failures.empty());
    } else {
      // A refused file loses everything, including the shallow "top" bookmark, yet still returns a
      // root.
      EXPECT_EQ(tree->child_count(), 0u);
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_NE(failures[0].find(u"nested"), std::u16string::npos) << text::ToUtf8(failures[0]);
    }
  }
}

// The input counts microseconds from 1601, and 11644473600 seconds lie between then and 1970. So
// 13348540800000000 becomes 13348540800 - 11644473600 = 1704067200. Zero is the answer for no
// date: negative numbers, trailing letters and values too large for 64 bits all end there.
TEST(ChromeBookmarks, TimeConversion) {
  struct Case {
    const char* text;
    int64_t seconds;
  };
  const Case cases[] = {
      {"13348540800000000", 1704067200},
      {"11644473600000000", 0},  // exactly 1970: no date
      {"11644473601000000", 1},
      {"0", 0},
      {"", 0},
      {"-5", 0},
      {"12x", 0},
      {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChromeTimeToUnixSeconds(c.text), c.seconds) << c.text;
}

// Only a URL line inside the [InternetShortcut] section counts, whatever the case of its key and
// wherever it stands in the section. BASEURL must not match, the last line needs no line end, and
// the bytes are read as UTF-8. No match gives an empty address.
TEST(InternetShortcut, AddressLine) {
  struct Case {
    std::string content;
    std::u16string url;
  };
  const Case cases[] = {
      {"[InternetShortcut]\r\nURL=http://crlf.example/\r\nIDList=\r\n", u"http://crlf.example/"},
      {"[InternetShortcut]\nURL=http://lf.example/", u"http://lf.example/"},
      {"[DEFAULT]\r\nBASEURL=http://base/\r\n[InternetShortcut]\r\nURL=http://after-default/\r\n",
       u"http://after-default/"},
      {"[InternetShortcut]\r\nIDList=\r\nurl=http://later-line/\r\n[Other]\r\nURL=http://not-this/\r\n",
       u"http://later-line/"},
      {"[Other]\r\nURL=http://elsewhere/\r\n", u""},
      {"", u""},
      {"[InternetShortcut]\r\nURL=http://caf\xC3\xA9.example/\r\n", u"http://caf\u00e9.example/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadInternetShortcut(c.content), c.url) << c.content;
}

// A ".." removes the component before it and a "." removes only itself.
TEST(PathHelpers, CollapseParentReferences) {
  EXPECT_EQ(CollapseParentReferences(u"C:\\P\\Chrome\\Application\\..\\User Data"), u"C:\\P\\Chrome\\User Data");
  // A forward slash also ends a component: only "App" is removed, not "/tmp/x/App", and the
  // slashes that remain are not rewritten.
  EXPECT_EQ(CollapseParentReferences(u"/tmp/x/App\\..\\User Data\\Default\\Bookmarks"),
            u"/tmp/x\\User Data\\Default\\Bookmarks");
  EXPECT_EQ(CollapseParentReferences(u"a\\.\\b"), u"a\\b");
}

// Each test gets its own temporary environment, constructed as a member before SetUp asks for the
// known folders. The helpers return void because they use ASSERT; a failed ASSERT in one ends only
// that helper, not the test calling it.
class AutoImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::RegisterComponents();
    ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kLocalAppData, local_));
    ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kFavorites, favorites_));
    // Starts unmarked, so a true value found later can only come from the import.
    settings::GetCommonSettingObject()->SetBool(u"trellum.bookmark_done", false);
  }
  void TearDown() override {
    // The model goes before the component services are cleared, the reverse of the order in which
    // they come up.
    Bookmarks::ReleaseBookmarkModel();
    base::Com::ClearService();
  }

  // Writes the registry value only. The folder it names need not exist, and the root decides
  // between a per-user and a machine-wide installation.
  void InstallChrome(RegRoot root, const std::u16string& path) {
    auto key = platform::CreateRegistryKey(root, kChromeKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString(u"Path", path));
  }
  void InstallIe() {
    auto key = platform::CreateRegistryKey(RegRoot::kLocalMachine, kIeKey);
    ASSERT_TRUE(key);
    // This key holds the path of the program file, unlike Chrome's "Path", which names a folder.
    // GetBrowserInstallPath is expected to cut the file name off.
    ASSERT_TRUE(key->SetString(u"", u"C:\\Program Files\\Internet Explorer\\iexplore.exe"));
  }
  std::u16string Usual() const { return local_ + u"\\Google\\Chrome\\Application"; }
  // The bar's name tells the tests which of several files was imported. It is put into the JSON
  // unescaped, so it must hold no quotes or backslashes, and the file path needs a backslash
  // because its parent folder is cut off there.
  void WriteChrome(const std::u16string& file, const std::string& bar_name) {
    const std::string json = R"({"roots":{"bookmark_bar":{"type":"folder","name":")" + bar_name +
                             R"(","children":[{"type":"url","name":"c","url":"http://c/"}]}}})";
    ASSERT_TRUE(platform::CreateDirectories(file.substr(0, file.rfind(u'\\'))));
    ASSERT_TRUE(platform::WriteWholeFile(file, json));
  }
  void WriteShortcut(const std::u16string& relative, const std::string& url) {
    const std::u16string file = favorites_ + u"\\" + relative;
    ASSERT_TRUE(platform::CreateDirectories(file.substr(0, file.rfind(u'\\'))));
    ASSERT_TRUE(platform::WriteWholeFile(file, "[InternetShortcut]\r\nURL=" + url + "\r\n"));
  }
  // Releases the model first, so the comparison is made with what reached the store and not with a
  // tree in memory.
  std::string Stored() {
    Bookmarks::ReleaseBookmarkModel();
    return qvtest::StoredTree(Bookmarks::BookmarkStorePath(0));
  }

  qvtest::TempEnvironment env_;
  std::u16string local_;
  std::u16string favorites_;
};

// A favorite alone is not enough: without the browser's registry key it is not imported, and no
// store file is created.
TEST_F(AutoImportTest, NothingInstalledImportsNothing) {
  WriteShortcut(u"a.url", "http://a/");
  AutoImportBookmarks();
  EXPECT_FALSE(platform::FileExists(Bookmarks::BookmarkStorePath(0)));
}

TEST_F(AutoImportTest, ChromeWinsOverInternetExplorer) {
  InstallIe();
  InstallChrome(RegRoot::kLocalMachine, Usual());
  WriteChrome(local_ + u"\\Google\\Chrome\\User Data\\Default\\Bookmarks", "Bar");
  WriteShortcut(u"ie.url", "http://ie/");
  AutoImportBookmarks();
  EXPECT_EQ(Stored(), "Bar[c=http://c/]");
  bool done = false;
  // Both parts are needed: the call has to find the key, and its value has to be true, since SetUp
  // already stored false under it.
  EXPECT_TRUE(settings::GetCommonSettingObject()->GetBool(u"trellum.bookmark_done", &done) && done);
  // A browser-wide key: not in the user's own settings.
  EXPECT_FALSE(settings::GetUserSettingObject()->GetBool(u"trellum.bookmark_done", &done));
}

TEST_F(AutoImportTest, ChromeDetectionVariants) {
  // Installed per user, usual folder, no "Default" profile: another profile's file.
  InstallChrome(RegRoot::kCurrentUser, Usual());
  EXPECT_TRUE(IsBrowserInstalled(kBrowserChrome));
  EXPECT_FALSE(IsBrowserInstalled(kBrowserInternetExplorer));
  EXPECT_EQ(GetBrowserInstallPath(kBrowserChrome), Usual());
  // Being installed does not imply a source: with the usual folder and no bookmark file yet, the
  // path is empty.
  EXPECT_EQ(GetBookmarkSourcePath(kBrowserChrome), u"");
  WriteChrome(local_ + u"\\Google\\Chrome\\User Data\\Profile 1\\Bookmarks", "Profile one");
  const std::u16string profile = GetBookmarkSourcePath(kBrowserChrome);
  EXPECT_NE(profile.find(u"Profile 1"), std::u16string::npos) << text::ToUtf8(profile);

  // The machine-wide key with another folder: the file beside that folder first.
  const std::u16string elsewhere = text::FromUtf8(env_.MakeFolder("apps/Chrome/Application"));
  InstallChrome(RegRoot::kLocalMachine, elsewhere);
  // Both keys exist now and the machine-wide one wins. The "Profile 1" file is still there too, so
  // importing "Beside" shows which place is searched first.
  EXPECT_EQ(GetBrowserInstallPath(kBrowserChrome), elsewhere);
  WriteChrome(CollapseParentReferences(elsewhere + u"\\..\\User Data\\Default\\Bookmarks"), "Beside");
  AutoImportBookmarks();
  EXPECT_EQ(Stored(), "Beside[c=http://c/]");
}

TEST_F(AutoImportTest, ChromeWithAnotherFolderFallsBackToTheUsualProfile) {
  InstallChrome(RegRoot::kLocalMachine, text::FromUtf8(env_.MakeFolder("apps/Chrome/Application")));
  // The usual path is returned although its file is written only on the next line, unlike the
  // empty result for an installation in the usual folder.
  EXPECT_EQ(GetBookmarkSourcePath(kBrowserChrome), local_ + u"\\Google\\Chrome\\User Data\\Default\\Bookmarks");
  WriteChrome(local_ + u"\\Google\\Chrome\\User Data\\Default\\Bookmarks", "Usual");
  AutoImportBookmarks();
  EXPECT_EQ(Stored(), "Usual[c=http://c/]");
}

TEST_F(AutoImportTest, InternetExplorerFavoritesMergeIntoTheStore) {
  InstallIe();
  EXPECT_TRUE(IsBrowserInstalled(kBrowserInternetExplorer));
  EXPECT_EQ(GetBrowserInstallPath(kBrowserInternetExplorer), u"C:\\Program Files\\Internet Explorer");
  // The store already holds a folder "Links" with one of the shortcuts.
  {
    // The block ends the life of both pointers together with the release, and the import then has
    // to open the stored tree anew.
    Bookmarks::IBookmarkModel* model = Bookmarks::GetBookmarkModel();
    Bookmarks::CBookmarkNode* links = nullptr;
    ASSERT_EQ(model->AddFolder(model->GetRoot(), 0, u"Links", 1, &links), Bookmarks::kDone);
    ASSERT_EQ(model->AddUrl(links, 0, u"had", u"http://in-links/", 1, nullptr), Bookmarks::kDone);
    Bookmarks::ReleaseBookmarkModel();
  }
  WriteShortcut(u"Links\\in links.url", "http://in-links/");
  WriteShortcut(u"Links\\new.url", "http://new/");
  WriteShortcut(u"Upper.URL", "http://upper/");
  WriteShortcut(u"notes.txt", "http://text/");
  ASSERT_TRUE(platform::WriteWholeFile(favorites_ + u"\\empty.url", "[InternetShortcut]\r\n"));
  AutoImportBookmarks();
  const std::string stored = Stored();
  // The imported "Links" merges with the stored folder of that name. The address already held
  // there appears once, under the shortcut's title "in links" instead of "had".
  EXPECT_EQ(stored, "Links[in links=http://in-links/ new=http://new/]");
}

// The browser retries an import that is not marked done: a store that did
// not take it must leave it unmarked.
TEST_F(AutoImportTest, AnImportTheStoreDidNotTakeIsNotMarkedDone) {
  enum class Fault { kStoreCannotBeOpened, kDiskFull };
  for (const Fault fault : {Fault::kStoreCannotBeOpened, Fault::kDiskFull}) {
    SCOPED_TRACE(fault == Fault::kDiskFull ? "disk full" : "store cannot be opened");
    // The second round reuses the environment of the first, so the model is released, the mark
    // cleared and whatever stands at the store's path removed, including the folder that the first
    // fault puts there.
    Bookmarks::ReleaseBookmarkModel();
    settings::GetCommonSettingObject()->SetBool(u"trellum.bookmark_done", false);
    const std::u16string store = Bookmarks::BookmarkStorePath(0);
    platform::RemoveTree(store);
    InstallChrome(RegRoot::kLocalMachine, Usual());
    std::string children;
    // Enough bookmarks to outgrow the limit below: 64 * 1024 bytes shared by 3000 leave about 21
    // bytes for each.
    for (int i = 0; i < 3000; ++i) {
      children += std::string(i ? "," : "") + R"({"type":"url","name":"n","url":"http://c/)" + std::to_string(i) + R"("})";
    }
    const std::u16string file = local_ + u"\\Google\\Chrome\\User Data\\Default\\Bookmarks";
    ASSERT_TRUE(platform::CreateDirectories(file.substr(0, file.rfind(u'\\'))));
    // Written before the limit applies, because this file is itself larger than 64 KiB.
    ASSERT_TRUE(platform::WriteWholeFile(
        file, R"({"roots":{"bookmark_bar":{"type":"folder","name":"Bar","children":[)" + children + "]}}}"));
    if (fault == Fault::kStoreCannotBeOpened) {
      // A folder that is not empty now occupies the path where the store file belongs.
      ASSERT_TRUE(platform::CreateDirectories(store + u"\\in the way"));
      AutoImportBookmarks();
    } else {
      qvtest::FileSizeLimit full(64 * 1024);
      // Without a working limit the import would succeed and the check below would say nothing
      // about a full disk.
      ASSERT_TRUE(full.active());
      AutoImportBookmarks();
    }
    bool done = false;
    settings::GetCommonSettingObject()->GetBool(u"trellum.bookmark_done", &done);
    EXPECT_FALSE(done);
  }
}

}  // namespace
