/*
 * Drives the bookmark converter from a legacy XML file to the browser's bookmark store and checks
 * the resulting tree, the counts and the done setting. A typical test writes bookmark_v2, parses
 * and converts it, then reads the store back as one line of text in which a bookmark is title=url
 * and a folder is title[children]. The converter builds the new store at a staging path and puts
 * it in the old one's place, so the failure tests seed an old store first and expect it to come
 * through unchanged with the done setting still false.
 */
#include "converter/converters/bookmark_converter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/component.h"
#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/model/model_fixture.h"
#include "bookmarks/sync/store_password.h"
#include "converter/driver/entry.h"
#include "dbaccess/db_sync_operator.h"
#include "legacy_profile_writer.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/setting_manager.h"
#include "support/file_size_limit.h"
#include "support/temp_environment.h"

namespace {

using Bookmarks::CBookmarkNode;

class BookmarkConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::RegisterComponents();
    source_ = text::FromUtf8(env_.MakeFolder("legacy/UserData/0A73B7929C9546628F097CEEACA6E079"));
    settings_ = settings::GetCommonSettingObject();
    ASSERT_NE(settings_, nullptr);
    // Cleared first, so that a true value seen later can only come from the conversion under test.
    settings_->SetBool(u"trellum.bookmark_done", false);
  }
  void TearDown() override {
    Bookmarks::ReleaseBookmarkModel();
    base::Com::ClearService();
  }

  void WriteLegacy(const std::string& xml) {
    ASSERT_TRUE(platform::WriteWholeFile(source_ + u"\\bookmark_v2", xml));
  }
  // parse, then convert when parse found something (as the worker does);
  // -1 when parse found nothing.
  int Run(const std::u16string& user = u"default") {
    CBookmarkConverter converter;
    if (converter.parse(source_, user) == 0) return -1;
    // A result of 0 therefore means convert itself failed, which keeps a failed write apart from
    // input that was never accepted (-1).
    return converter.convert(source_, user);
  }
  std::string Stored() { return qvtest::StoredTree(Bookmarks::BookmarkStorePath(0)); }
  bool Done() {
    bool done = false;
    // A setting that cannot be read counts as not done.
    return settings_->GetBool(u"trellum.bookmark_done", &done) && done;
  }
  // A store holding one bookmark, as the browser left it.
  void SeedStore() {
    Bookmarks::CBookmarkModel model;
    ASSERT_TRUE(model.InitWithStore(0, Bookmarks::BookmarkStorePath(0)) && model.Load());
    ASSERT_EQ(model.AddUrl(model.GetRoot(), 0, u"old", u"http://old/", 1, nullptr), Bookmarks::kDone);
    // The model has to let go of the store before a converter replaces the file underneath it.
    ASSERT_TRUE(model.Close());
  }

  qvtest::TempEnvironment env_;
  std::u16string source_;
  settings::ISetting* settings_ = nullptr;
};

TEST_F(BookmarkConverterTest, ParseReadsOnlyTheDefaultUser) {
  WriteLegacy("<bookmarks><item id=\"1\" name=\"a\" url=\"http://a/\"/></bookmarks>");
  CBookmarkConverter converter;
  // The capital letter is deliberate: "Default" is accepted just as "default" is in the other
  // tests, while a numeric or empty user yields 0 from the same file.
  EXPECT_EQ(converter.parse(source_, u"Default"), 1);
  EXPECT_EQ(converter.record_count(), 1u);
  CBookmarkConverter other;
  EXPECT_EQ(other.parse(source_, u"12345"), 0);
  EXPECT_EQ(other.parse(source_, u""), 0);
  WriteLegacy("<bookmarks><item id=\"1\"");
  CBookmarkConverter malformed;
  EXPECT_EQ(malformed.parse(source_, u"default"), 0);
  CBookmarkConverter missing;
  EXPECT_EQ(missing.parse(source_ + u"\\nowhere", u"default"), 0);
}

TEST_F(BookmarkConverterTest, BuildsTheTreeFromItemsAndChildrenElements) {
  // Covers the loose points of the format. The root element's name does not matter and attribute
  // names match in any case. An empty url or "(null)" in any case makes a folder. A parentid
  // outranks nesting, so item 4 sits inside item 1 but lands in Sub (3). Item 9 names a parent
  // that only comes later and is left out, as is the item without attributes.
  WriteLegacy(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<anything>\n"
      " <item ID=\"1\" Name=\"Folder A\" URL=\"(null)\" addtime=\"1500000000\">\n"
      "  <children>\n"
      "   <item id=\"2\" name=\"in A\" parentid=\"1\" url=\"http://in-a/\" addtime=\"1500000001\"/>\n"
      "   <item id=\"3\" name=\"Sub\" parentid=\"1\" url=\"(NULL)\"/>\n"
      "  </children>\n"
      "  <item id=\"4\" name=\"direct child\" parentid=\"3\" url=\"http://direct/\"/>\n"
      " </item>\n"
      " <item id=\"9\" name=\"orphan\" parentid=\"8\" url=\"http://orphan/\"/>\n"
      " <item id=\"8\" name=\"late parent\" url=\"\"/>\n"
      " <item/>\n"
      " <item id=\"5\" name=\"&lt;top&gt; &amp; more\" url=\"http://top/\" addtime=\"0\"/>\n"
      "</anything>\n");
  CBookmarkConverter converter;
  ASSERT_EQ(converter.parse(source_, u"default"), 1);
  const int64_t now = 1700000000;
  // Passing the time in gives items without a usable addtime a value the test can compare exactly.
  const auto tree = converter.BuildLegacyTree(nullptr, now);
  EXPECT_EQ(tree->title(), u"\u6211\u662froot\u6807\u9898");
  EXPECT_EQ(qvtest::DescribeChildren(*tree),
            "Folder A[in A=http://in-a/ Sub[direct child=http://direct/]] late parent[] <top> & more=http://top/");
  // Top-level positions after the orphan is dropped: 0 is Folder A, 1 is late parent, 2 is the
  // bookmark with addtime 0.
  EXPECT_EQ(tree->GetChild(0)->date_added(), 1500000000);
  EXPECT_EQ(tree->GetChild(2)->date_added(), now);  // addtime 0: the conversion's time
}

TEST_F(BookmarkConverterTest, ConvertsIntoTheDefaultStoreMergingAndMarksDone) {
  SeedStore();
  // Two folders with the same name under one parent become one. For a repeated address the larger
  // addtime wins, so "later" (200) replaces "first" (100), and on equal times the item met first
  // stays, so "tie one" remains.
  WriteLegacy(
      "<bookmarks>"
      "<item id=\"1\" name=\"Same\" url=\"(null)\"/>"
      "<item id=\"2\" name=\"first\" parentid=\"1\" url=\"http://dup/\" addtime=\"100\"/>"
      "<item id=\"3\" name=\"Same\" url=\"(null)\"/>"
      "<item id=\"4\" name=\"later\" parentid=\"3\" url=\"http://dup/\" addtime=\"200\"/>"
      "<item id=\"5\" name=\"other\" parentid=\"3\" url=\"http://other/\" addtime=\"300\"/>"
      "<item id=\"6\" name=\"tie one\" url=\"http://tie/\" addtime=\"50\"/>"
      "<item id=\"7\" name=\"tie two\" url=\"http://tie/\" addtime=\"50\"/>"
      "</bookmarks>");
  EXPECT_EQ(Run(), 1);
  // The old store is replaced, not merged into.
  EXPECT_EQ(Stored(), "Same[later=http://dup/ other=http://other/] tie one=http://tie/");
  EXPECT_TRUE(Done());
  EXPECT_FALSE(platform::FileExists(CBookmarkConverter::StagingPathFor(Bookmarks::BookmarkStorePath(0))));
}

TEST_F(BookmarkConverterTest, NoItemsKeepsTheStoreAndDoesNotMarkDone) {
  SeedStore();
  WriteLegacy("<bookmarks></bookmarks>");
  // Having nothing to convert still returns 1, but the store is not replaced by an empty one, and
  // leaving the done setting false keeps this case apart from a real import.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stored(), "old=http://old/");
  EXPECT_FALSE(Done());
}

TEST_F(BookmarkConverterTest, OldStoreSurvivesWhenTheNewOneCannotBeBuilt) {
  SeedStore();
  WriteLegacy("<bookmarks><item id=\"1\" name=\"new\" url=\"http://new/\"/></bookmarks>");
  // Something that is not a file stands where the new store would be built.
  const std::u16string staging = CBookmarkConverter::StagingPathFor(Bookmarks::BookmarkStorePath(0));
  // Creating a folder inside makes the staging path itself a non-empty directory, which can be
  // neither opened as a database nor removed by a plain file delete.
  ASSERT_TRUE(platform::CreateDirectories(staging + u"\\blocker"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Stored(), "old=http://old/");
  EXPECT_FALSE(Done());
}

TEST_F(BookmarkConverterTest, LeftoversOfAnInterruptedRunAreDiscarded) {
  SeedStore();
  const std::u16string staging = CBookmarkConverter::StagingPathFor(Bookmarks::BookmarkStorePath(0));
  ASSERT_TRUE(platform::WriteWholeFile(staging, "half a database"));
  // SQLite pairs a database with its journal by file name, so a journal left here would be taken
  // as belonging to the new staging store.
  ASSERT_TRUE(platform::WriteWholeFile(staging + u"-journal", "a stale journal"));
  WriteLegacy("<bookmarks><item id=\"1\" name=\"new\" url=\"http://new/\"/></bookmarks>");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stored(), "new=http://new/");
  EXPECT_FALSE(platform::FileExists(staging + u"-journal"));
}

TEST_F(BookmarkConverterTest, FactoryMakesItForTheTypeName) {
  EXPECT_NE(CreateConverter(u"Bookmark"), nullptr);
}

TEST_F(BookmarkConverterTest, SampleProfileConverts) {
  ASSERT_TRUE(legacyprofile::WriteSampleProfile(env_.AppData(), u"tester"));
  // Points the fixture at the folder where the sample profile writer put its files, instead of the
  // one made in SetUp. Run still passes "default" as the user; "tester" only selects the folder.
  source_ = legacyprofile::LegacyLayout(env_.AppData()).DefaultUserFolder(u"tester");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stored(),
            "News[Example News=https://news.example.com/ O'Brien & Sons <shop>=https://shop.example.org/ "
            "Weather=https://weather.example.com/] Mail=https://mail.example.net/");
}

}  // namespace

namespace {

std::string Items(std::initializer_list<std::string> items) {
  std::string xml = "<bookmarks>";
  for (const auto& item : items) xml += item;
  return xml + "</bookmarks>";
}

// Builds one item element, leaving out parentid when the parent is empty. The arguments go in
// unescaped, so callers must pass text that is valid inside an XML attribute. Pass "(null)" as the
// address to get a folder.
std::string Item(const std::string& id, const std::string& parent, const std::string& name, const std::string& url) {
  return "<item id=\"" + id + "\" name=\"" + name + "\"" + (parent.empty() ? "" : " parentid=\"" + parent + "\"") +
         " url=\"" + url + "\"/>";
}

// A journal that a writer of the old store left when it died (the browser
// mid-transaction, a killed import) belongs to the old store: the new one
// put in its place must not have it played back into it.
TEST_F(BookmarkConverterTest, AJournalLeftByTheOldStoresWriterDoesNotReachTheNewStore) {
  const std::u16string store = Bookmarks::BookmarkStorePath(0);
  {
    Bookmarks::CBookmarkModel model;
    ASSERT_TRUE(model.InitWithStore(0, store) && model.Load());
    model.BeginExtensiveChanges();
    // Enough rows to spread the store over many pages, so that the update below dirties far more
    // than the tiny cache can hold.
    for (int i = 0; i < 300; ++i) {
      const std::u16string n = text::FromAscii(std::to_string(i));
      ASSERT_EQ(model.AddUrl(model.GetRoot(), model.GetRoot()->child_count(), u"old " + n, u"http://old/" + n, 1,
                             nullptr),
                Bookmarks::kDone);
    }
    model.EndExtensiveChanges();
    ASSERT_TRUE(model.Close());
  }
  // A writer dies mid-transaction: what it leaves is the store with some
  // pages already changed and its journal, taken here while the transaction
  // is still open (then rolled back as usual).
  std::string torn_store, hot_journal;
  {
    vuzurur::DBSyncOperatorPtr db = vuzurur::CreateDBSyncOperator();
    ASSERT_TRUE(db->Open(store, Sync::BookmarkStorePassword(), 0));
    // With room for only two pages, SQLite has to write changed pages to the file before the
    // commit, and the journal has to reach the disk before them. With the usual cache the changes
    // could stay in memory and the copied store would not be torn.
    ASSERT_TRUE(db->Execute(u"PRAGMA cache_size = 2;"));
    ASSERT_TRUE(db->BeginTransaction());
    ASSERT_TRUE(db->Execute(u"UPDATE Item SET position = position || '00', data = zeroblob(600);"));
    // Both files must be copied while the transaction is open, because the rollback restores the
    // pages and ends the journal.
    torn_store = platform::ReadWholeFile(store).value_or("");
    hot_journal = platform::ReadWholeFile(store + u"-journal").value_or("");
    ASSERT_TRUE(db->Rollback());
    db->Close();
  }
  ASSERT_FALSE(hot_journal.empty()) << "no journal to leave behind";
  // Put back only after the connection is closed, so that no live connection handles the pair and
  // it looks like the remains of a dead process.
  ASSERT_TRUE(platform::WriteWholeFile(store, torn_store));
  ASSERT_TRUE(platform::WriteWholeFile(store + u"-journal", hot_journal));

  WriteLegacy(Items({Item("1", "", "new one", "http://new/1"), Item("2", "", "new two", "http://new/2")}));
  EXPECT_EQ(Run(), 1);
  // Had the journal stayed, the next open would have written the old store's pages over the new
  // one.
  EXPECT_FALSE(platform::FileExists(store + u"-journal"));
  EXPECT_EQ(Stored(), "new one=http://new/1 new two=http://new/2");
}

// What the legacy tree or the model's limits leave out is counted and said,
// never reported as written.
TEST_F(BookmarkConverterTest, ItemsLeftOutAreCountedAsSkipped) {
  struct Case {
    const char* name;
    std::string xml;
    // Setting written to 0 marks a case whose exact split is not fixed here; the loop then checks
    // only that something was skipped and that written and skipped add up to read.
    int64_t read, written, skipped;
  };
  std::string wide = "<bookmarks>";
  // All 10050 bookmarks go directly under the root, and the case expects 10000 kept and 50
  // skipped. The differing addresses keep them from being merged as duplicates.
  for (int i = 0; i < 10050; ++i) wide += Item(std::to_string(i), "", "b", "http://wide/" + std::to_string(i));
  wide += "</bookmarks>";
  std::string deep = "<bookmarks>";
  // A chain in which each folder's parent is the one before it, giving 150 levels. Parents come
  // before their children, so only the depth can cause a loss.
  for (int i = 1; i <= 150; ++i) deep += Item(std::to_string(i), i == 1 ? "" : std::to_string(i - 1), "f", "(null)");
  deep += "</bookmarks>";
  // In the first case item 9 names parent 8 before 8 has been met, and item 2 names parent 1,
  // which is a bookmark and cannot hold children. Items 8, 1 and 3 remain: 5 read = 3 written + 2
  // skipped.
  const Case cases[] = {
      {"parent met later, parent a bookmark",
       Items({Item("9", "8", "orphan", "http://orphan/"), Item("8", "", "late", "(null)"),
              Item("1", "", "bookmark", "http://b/"), Item("2", "1", "under a bookmark", "http://u/"),
              Item("3", "", "kept", "http://kept/")}),
       5, 3, 2},
      {"more children than a folder takes", wide, 10050, 10000, 50},
      {"deeper than the model nests", deep, 150, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLegacy(c.xml);
    CBookmarkConverter converter;
    ASSERT_EQ(converter.parse(source_, u"default"), 1);
    // Leaving items out does not make the conversion fail; the loss shows only in the skipped
    // count.
    EXPECT_EQ(converter.convert(source_, u"default"), 1);
    ASSERT_TRUE(converter.counts().has_value());
    EXPECT_EQ(converter.counts()->read, c.read);
    EXPECT_EQ(converter.counts()->failed, 0);
    if (c.written == 0) {
      // The model's depth limit: whatever it is, what it left out is skipped.
      EXPECT_GT(converter.counts()->skipped, 0);
      EXPECT_EQ(converter.counts()->written + converter.counts()->skipped, c.read);
      continue;
    }
    EXPECT_EQ(converter.counts()->written, c.written);
    EXPECT_EQ(converter.counts()->skipped, c.skipped);
  }
}

// A stray zero byte damages only the text it stands in.
TEST_F(BookmarkConverterTest, AZeroByteDamagesOnlyItsOwnItem) {
  std::string xml = Items({Item("1", "", "first", "http://1/"), Item("2", "", "sec#nd", "http://2/"),
                           Item("3", "", "third", "http://3/")});
  // Placed after the string is built, since a zero byte inside the literal would end it when it is
  // turned into a std::string.
  xml[xml.find('#')] = '\0';
  WriteLegacy(xml);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stored(), "first=http://1/ sec?nd=http://2/ third=http://3/");
}

TEST_F(BookmarkConverterTest, ALegacyFileBeyondTheLimitIsRefusedUnread) {
  SeedStore();
  WriteLegacy(Items({Item("1", "", "new", "http://new/")}));
  // Sparse: the size is what counts.
  std::filesystem::resize_file(text::ToUtf8(source_ + u"/bookmark_v2"), (64ull << 20) + 1);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Stored(), "old=http://old/");
}

// The disk fills while the new store is written: the old one stays, the
// conversion says it failed, and nothing is marked done.
TEST_F(BookmarkConverterTest, AFullDiskKeepsTheOldStoreAndSaysSo) {
  const std::u16string store = Bookmarks::BookmarkStorePath(0);
  ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(source_, legacyprofile::GenerateLegacyBookmarks(3000)));
  ASSERT_EQ(Run(), 1);
  // The first conversion has set this to true, so it must be cleared for the final check to say
  // anything about the second one.
  settings_->SetBool(u"trellum.bookmark_done", false);
  const std::string before = Stored();
  const auto old_bytes = platform::ReadWholeFile(store);
  ASSERT_TRUE(old_bytes.has_value());

  ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(source_, legacyprofile::GenerateLegacyBookmarks(6000)));
  CBookmarkConverter converter;
  ASSERT_EQ(converter.parse(source_, u"default"), 1);
  {
    // Caps files at 65536 bytes for this block only. The parse is already done, so just the
    // writing of the new store meets the limit, and the cap is gone before the checks read the old
    // store.
    qvtest::FileSizeLimit full(64 * 1024);
    // If the limit were not in force, convert would succeed and the test would not exercise a full
    // disk at all.
    ASSERT_TRUE(full.active());
    EXPECT_EQ(converter.convert(source_, u"default"), 0);
  }
  ASSERT_TRUE(converter.counts().has_value());
  EXPECT_EQ(converter.counts()->read, 6000);
  EXPECT_EQ(converter.counts()->written, 0);
  // Every record counts as failed, even those that may have reached the staging store, because
  // none of them arrived in the real one.
  EXPECT_EQ(converter.counts()->failed, 6000);
  EXPECT_EQ(platform::ReadWholeFile(store), old_bytes);
  EXPECT_EQ(Stored(), before);
  EXPECT_FALSE(Done());
  EXPECT_FALSE(platform::FileExists(CBookmarkConverter::StagingPathFor(store)));
}

}  // namespace
