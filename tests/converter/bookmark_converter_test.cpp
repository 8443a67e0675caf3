#include "converter/converters/bookmark_converter.h"

#include <gtest/gtest.h>

#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/model/model_fixture.h"
#include "converter/driver/entry.h"
#include "legacy_profile_writer.h"
#include "platform/clock.h"
#include "platform/component.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/setting_manager.h"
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
    settings_->SetBool(u"trellum.bookmark_done", false);
  }
  void TearDown() override {
    Bookmarks::ReleaseBookmarkModel();
    platform::Com::ClearService();
  }

  void WriteLegacy(const std::string& xml) {
    ASSERT_TRUE(platform::WriteWholeFile(source_ + u"\\bookmark_v2", xml));
  }
  // parse, then convert when parse found something (as the worker does);
  // -1 when parse found nothing.
  int Run(const std::u16string& user = u"default") {
    CBookmarkConverter converter;
    if (converter.parse(source_, user) == 0) return -1;
    return converter.convert(source_, user);
  }
  std::string Stored() { return qvtest::StoredTree(Bookmarks::BookmarkStorePath(0)); }
  bool Done() {
    bool done = false;
    return settings_->GetBool(u"trellum.bookmark_done", &done) && done;
  }
  // A store holding one bookmark, as the browser left it.
  void SeedStore() {
    Bookmarks::CBookmarkModel model;
    ASSERT_TRUE(model.InitWithStore(0, Bookmarks::BookmarkStorePath(0)) && model.Load());
    ASSERT_EQ(model.AddUrl(model.GetRoot(), 0, u"old", u"http://old/", 1, nullptr), Bookmarks::kDone);
    ASSERT_TRUE(model.Close());
  }

  qvtest::TempEnvironment env_;
  std::u16string source_;
  settings::ISetting* settings_ = nullptr;
};

TEST_F(BookmarkConverterTest, ParseReadsOnlyTheDefaultUser) {
  WriteLegacy("<bookmarks><item id=\"1\" name=\"a\" url=\"http://a/\"/></bookmarks>");
  CBookmarkConverter converter;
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
  const auto tree = converter.BuildLegacyTree(nullptr, now);
  EXPECT_EQ(tree->title(), u"\u6211\u662froot\u6807\u9898");
  EXPECT_EQ(qvtest::DescribeChildren(*tree),
            "Folder A[in A=http://in-a/ Sub[direct child=http://direct/]] late parent[] <top> & more=http://top/");
  EXPECT_EQ(tree->GetChild(0)->date_added(), 1500000000);
  EXPECT_EQ(tree->GetChild(2)->date_added(), now);  // addtime 0: the conversion's time
}

TEST_F(BookmarkConverterTest, ConvertsIntoTheDefaultStoreMergingAndMarksDone) {
  SeedStore();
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
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stored(), "old=http://old/");
  EXPECT_FALSE(Done());
}

TEST_F(BookmarkConverterTest, OldStoreSurvivesWhenTheNewOneCannotBeBuilt) {
  SeedStore();
  WriteLegacy("<bookmarks><item id=\"1\" name=\"new\" url=\"http://new/\"/></bookmarks>");
  // Something that is not a file stands where the new store would be built.
  const std::u16string staging = CBookmarkConverter::StagingPathFor(Bookmarks::BookmarkStorePath(0));
  ASSERT_TRUE(platform::CreateDirectories(staging + u"\\blocker"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Stored(), "old=http://old/");
  EXPECT_FALSE(Done());
}

TEST_F(BookmarkConverterTest, LeftoversOfAnInterruptedRunAreDiscarded) {
  SeedStore();
  const std::u16string staging = CBookmarkConverter::StagingPathFor(Bookmarks::BookmarkStorePath(0));
  ASSERT_TRUE(platform::WriteWholeFile(staging, "half a database"));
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
  source_ = legacyprofile::LegacyLayout(env_.AppData()).DefaultUserFolder(u"tester");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Stored(),
            "News[Example News=https://news.example.com/ O'Brien & Sons <shop>=https://shop.example.org/ "
            "Weather=https://weather.example.com/] Mail=https://mail.example.net/");
}

}  // namespace
