/*
 * Feeds legacy tab values from the registry through the converter created as "currenttab" and
 * reads back the two databases it fills, last_tabs.db and abnormal_tab.db. A test writes values
 * with SetTabs, may lay down older tables with SeedTargets, and calls Run, which parses, converts
 * when parse gives non-zero, and keeps the counts. The row helpers then return both databases as
 * text for comparison. Together the tests pin down which tabs survive and in what order, that a
 * run replaces earlier contents, and that both databases change together or stay as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/component.h"
#include "converter/converters/converter_base.h"
#include "converter/driver/entry.h"
#include "converter_db_util.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using ::testing::ElementsAre;

// The tabs come from this key. The folder in source_ is passed to the converter as well, but no
// test puts anything in it.
constexpr char16_t kKey[] = u"Software\\Qovaro\\QovaroBrowser\\SysData\\CurrentTabs_V2";

class CurrentTabConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::RegisterComponents();
    source_ = text::FromUtf8(env_.MakeFolder("legacy/SysData"));
  }
  // Undoes the registration made in SetUp, so that a test cannot depend on what an earlier one
  // registered.
  void TearDown() override { base::Com::ClearService(); }

  std::u16string LastTabs() const {
    return env_.AppData() + u"\\Qovaro\\QovaroBrowser\\common\\recent_page\\last_tabs.db";
  }
  // Run passes an empty user name, yet this database is expected below the default user, while
  // last_tabs.db lies in the common folder.
  std::u16string AbnormalTab() const {
    return env_.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data\\default\\abnormal_tab\\abnormal_tab.db";
  }
  // Replaces every tab value with `values` (name, data).
  void SetTabs(const std::vector<std::pair<std::u16string, std::u16string>>& values) {
    // Setting values replaces just those of the same name. Without deleting the key first, "a" and
    // "b" from one call would still be there after a later call that sets "c" and "d".
    platform::DeleteRegistryKey(platform::RegRoot::kCurrentUser, kKey);
    auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, kKey);
    // A failed ASSERT leaves SetTabs but not the calling test, which goes on and is reported as
    // failed.
    ASSERT_TRUE(key);
    for (const auto& [name, data] : values) ASSERT_TRUE(key->SetString(name, data));
  }
  // The pieces are joined without JSON escaping, so url and title must not contain a double quote
  // or a backslash; the apostrophe in "B's page" does no harm.
  static std::u16string Tab(int index, const std::u16string& url, const std::u16string& title, int64_t time) {
    return u"{\"TabIndex\":" + text::FromAscii(std::to_string(index)) + u",\"url\":\"" + url + u"\",\"Title\":\"" +
           title + u"\",\"accesstime\":" + text::FromAscii(std::to_string(time)) + u"}";
  }
  // Returns -2 when there is no such converter and -1 when parse gave 0, in which case convert is
  // not called. Otherwise it returns the result of convert: the tests expect 1 for success and 0
  // for failure.
  int Run() {
    auto converter = CreateConverter(u"currenttab");
    if (!converter) return -2;
    const int parsed = converter->parse(source_, u"");
    const int result = parsed == 0 ? -1 : converter->convert(source_, u"");
    // Taken after convert, because writing adds to the counts too. A converter that gives no
    // counts leaves -1 in the fields, which cannot be mistaken for a real zero.
    counts_ = converter->counts().value_or(ConversionCounts{-1, -1, -1, -1});
    return result;
  }
  // Ordering by rowid shows the order in which the tabs were written. ifnull turns NULL into a
  // visible text inside the query, so an unset time cannot pass for 0.
  std::optional<std::vector<Row>> LastTabRows() {
    return ReadRows(LastTabs(),
                    u"SELECT title, url, ifnull(close_time, '<null>'), ifnull(ui_order, '<null>') FROM last_tabs_info "
                    u"ORDER BY rowid;",
                    4);
  }
  // Ordered by id rather than tabIndex, so that a wrong order of writing is not hidden by the
  // query.
  std::optional<std::vector<Row>> TabRows() {
    return ReadRows(AbnormalTab(),
                    u"SELECT tabIndex, frameId, url, title, last_visit_time, normal_closed FROM tab_info ORDER BY id;",
                    6);
  }
  // Needs no ORDER BY, as the tests that use it expect a single window.
  std::optional<std::vector<Row>> WindowRows() {
    return ReadRows(AbnormalTab(), u"SELECT frameId, focusedTabIndex, ifnull(create_time, '<null>') FROM frame_info;",
                    3);
  }
  // Puts one old row into each table, so a test can tell an untouched file from a rewritten one.
  // The tables must not exist yet, since CREATE TABLE fails on an existing one; a second call in
  // the same test has to delete both files first.
  void SeedTargets() {
    ASSERT_TRUE(platform::CreateDirectories(LastTabs().substr(0, LastTabs().rfind(u'\\'))));
    ASSERT_TRUE(platform::CreateDirectories(AbnormalTab().substr(0, AbnormalTab().rfind(u'\\'))));
    ASSERT_TRUE(
        convtest::ExecuteOn(LastTabs(),
                            u"CREATE TABLE last_tabs_info (title TEXT NOT NULL, url TEXT NOT NULL, close_time "
                            u"INTEGER, ui_order INTEGER, content_x_pos INTEGER, content_y_pos INTEGER, "
                            u"pinned INTEGER);"
                            u"INSERT INTO last_tabs_info (title, url) VALUES ('old', 'https://old.example/');"));
    // The old tab belongs to window 7, while converted tabs belong to 12344321, so anything left
    // over from before stands out.
    ASSERT_TRUE(convtest::ExecuteOn(
        AbnormalTab(),
        u"CREATE TABLE tab_info (id INTEGER PRIMARY KEY, tabIndex INTEGER, frameId INTEGER, url VARCHAR, title "
        u"VARCHAR, last_visit_time INTEGER, normal_closed INTEGER DEFAULT 0);"
        u"CREATE TABLE frame_info (frameId INTEGER, focusedTabIndex INTEGER, create_time INTEGER, last_visit_time "
        u"INTEGER, posX INTEGER, posY INTEGER, width INTEGER, height INTEGER, isMaximized INTEGER);"
        u"INSERT INTO tab_info (tabIndex, frameId, url) VALUES (0, 7, 'https://old.example/');"
        u"INSERT INTO frame_info (frameId, focusedTabIndex) VALUES (7, 0);"));
  }

  qvtest::TempEnvironment env_;
  std::u16string source_;
  ConversionCounts counts_;  // of the last Run
};

// The values are set out of order (3, 1, 0, 2, ...) and must come back sorted by TabIndex. Numbers
// are kept as they were, so the written tabs are 1, 2, 3, 5 and 8, with gaps where tabs were
// dropped.
TEST_F(CurrentTabConverterTest, TabsAreWrittenInTabOrderWithInternalPagesMoved) {
  SeedTargets();
  const std::u16string long_title(12000, u'x');  // far beyond an 8 KiB value buffer
  // The second-to-last character of the value name decides: "tab_51" has a 5 there and is left
  // out, "tab_01" has a 0 and "tab_a1" a letter, so both pass. The name "x" is too short to have
  // one and passes too. In the addresses an upper-case scheme is still recognised, but an
  // upper-case OPTION is not.
  SetTabs({
      {u"tab_a1", Tab(3, u"https://b.example/?q=1", u"B's page", 300)},
      {u"tab_01", Tab(1, u"ZIVIZEDIR://option/general", u"Options", 100)},
      {u"tab_51", Tab(0, u"https://skipped.example/", u"digit 5", 1)},  // second-to-last a digit 1-9
      {u"tab_x2", Tab(2, u"zivizedir://tabpage/", u"New tab", 200)},
      {u"tab_y0", Tab(4, u"zivizedir://download/", u"Downloads", 400)},  // no counterpart: dropped
      {u"tab_z0", Tab(5, u"zivizedir://history/", u"History", 500)},
      {u"tab_w0", Tab(6, u"zivizedir://OPTION/", u"Upper", 600)},  // the page tests are case-sensitive
      {u"tab_bad", u"{\"TabIndex\":7,\"url\":"},
      {u"tab_e0", u""},
      {u"x", Tab(8, u"https://big.example/", long_title, 800)},
  });
  EXPECT_EQ(Run(), 1);
  // The option and tabpage addresses become settings and newtab, while history keeps its own. The
  // accesstime of a tab ends up in close_time, and ui_order stays NULL.
  EXPECT_EQ(LastTabRows(), (std::vector<Row>{{u"Options", u"zivizedir://settings/", u"100", u"<null>"},
                                             {u"New tab", u"zivizedir://newtab/", u"200", u"<null>"},
                                             {u"B's page", u"https://b.example/?q=1", u"300", u"<null>"},
                                             {u"History", u"zivizedir://history/", u"500", u"<null>"},
                                             {long_title, u"https://big.example/", u"800", u"<null>"}}));
  EXPECT_EQ(TabRows(), (std::vector<Row>{{u"1", u"12344321", u"zivizedir://settings/", u"Options", u"100", u"0"},
                                         {u"2", u"12344321", u"zivizedir://newtab/", u"New tab", u"200", u"0"},
                                         {u"3", u"12344321", u"https://b.example/?q=1", u"B's page", u"300", u"0"},
                                         {u"5", u"12344321", u"zivizedir://history/", u"History", u"500", u"0"},
                                         {u"8", u"12344321", u"https://big.example/", long_title, u"800", u"0"}}));
  EXPECT_EQ(WindowRows(), (std::vector<Row>{{u"12344321", u"0", u"<null>"}}));
  // Left out: three values at reading, two internal pages when writing.
  EXPECT_EQ(counts_.read, 10);
  // A tab counts once although it goes into two databases: read 10 = written 5 + skipped 5 +
  // failed 0.
  EXPECT_EQ(counts_.written, 5);
  EXPECT_EQ(counts_.skipped, 5);
  EXPECT_EQ(counts_.failed, 0);
  // A table the browser made with a column of its own is emptied, not re-made.
  EXPECT_TRUE(ReadRows(LastTabs(), u"SELECT pinned FROM last_tabs_info;", 1));
}

// There is no SeedTargets here, so the first run also has to create both databases and their
// tables itself.
TEST_F(CurrentTabConverterTest, ASecondRunLeavesOnlyItsOwnTabsAndOneWindow) {
  SetTabs({{u"a", Tab(0, u"https://one.example/", u"One", 1)}, {u"b", Tab(1, u"https://two.example/", u"Two", 2)}});
  ASSERT_EQ(Run(), 1);
  // The same tab index twice: the later value wins.
  SetTabs(
      {{u"c", Tab(4, u"https://three.example/", u"Three", 3)}, {u"d", Tab(4, u"https://four.example/", u"Four", 4)}});
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(LastTabRows(), (std::vector<Row>{{u"Four", u"https://four.example/", u"4", u"<null>"}}));
  EXPECT_EQ(TabRows(), (std::vector<Row>{{u"4", u"12344321", u"https://four.example/", u"Four", u"4", u"0"}}));
  EXPECT_EQ(WindowRows(), (std::vector<Row>{{u"12344321", u"0", u"<null>"}}));
}

// The result -1 means that parse gave 0 and convert was not called, which is why the old rows
// survive in both files.
TEST_F(CurrentTabConverterTest, WithoutTabValuesNothingIsTouched) {
  SeedTargets();
  // A missing key is created empty; a key without values converts nothing.
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(platform::OpenRegistryKey(platform::RegRoot::kCurrentUser, kKey, platform::RegAccess::kRead));
  EXPECT_EQ(Run(), -1);
  EXPECT_THAT(LastTabRows().value(), ElementsAre(Row{u"old", u"https://old.example/", u"<null>", u"<null>"}));
  EXPECT_EQ(WindowRows(), (std::vector<Row>{{u"7", u"0", u"<null>"}}));
}

TEST_F(CurrentTabConverterTest, AnUnwritableTargetLeavesBothFilesAsTheyWere) {
  SeedTargets();
  // Bytes that are not a database, so the second target cannot be written. The first one could be,
  // and must keep its old row all the same.
  const std::string garbage(4096, '\x5a');
  ASSERT_TRUE(platform::WriteWholeFile(AbnormalTab(), garbage));
  SetTabs({{u"a", Tab(0, u"https://one.example/", u"One", 1)}});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(counts_.failed, 1);
  EXPECT_EQ(counts_.written, 0);
  // Compared byte by byte: the unusable file must not be deleted or replaced by a new database
  // either.
  EXPECT_EQ(platform::ReadWholeFile(AbnormalTab()), garbage);
  EXPECT_THAT(LastTabRows().value(), ElementsAre(Row{u"old", u"https://old.example/", u"<null>", u"<null>"}));
}

TEST_F(CurrentTabConverterTest, TheTwoFilesAreReplacedTogether) {
  // The second file is being read by another connection the whole time, so
  // it cannot be changed in place: the two files still hold one generation
  // of tabs, never the new list beside the old window.
  SeedTargets();
  SetTabs({{u"a", Tab(0, u"https://one.example/", u"One", 1)}, {u"b", Tab(1, u"https://two.example/", u"Two", 2)}});
  {
    auto reader = vuzurur::CreateDBSyncOperator();
    int64_t rows = 0;
    ASSERT_TRUE(reader->Open(AbnormalTab(), std::string(), 0));
    ASSERT_TRUE(reader->BeginTransaction());
    // Beginning a transaction need not touch the file yet. The query makes this connection really
    // read it, and the transaction stays open until after Run.
    ASSERT_TRUE(reader->ExecuteInt64(u"SELECT count(*) FROM tab_info;", rows));
    // Either outcome is accepted while the reader is active; what is tested below is that the
    // files, the result and the counts agree on it.
    const int result = Run();
    reader->Rollback();
    reader->Close();
    const auto last = LastTabRows().value();
    const auto tabs = TabRows().value();
    // SeedTargets leaves one row in each table and SetTabs supplies two tabs, so two rows mean new
    // contents and one row means old.
    const bool last_new = last.size() == 2;
    const bool tabs_new = tabs.size() == 2;
    EXPECT_EQ(last_new, tabs_new) << "last_tabs " << last.size() << " rows, tab_info " << tabs.size() << " rows";
    EXPECT_EQ(result == 1, last_new && tabs_new);
    // Written is 2 or 0; a 1 would mean that half of the tabs had been counted.
    EXPECT_EQ(counts_.written, last_new ? 2 : 0);
  }

  // A staging copy that cannot be made (a folder in its place): neither
  // file changes, and nothing counts as written.
  ASSERT_TRUE(platform::DeleteFile(LastTabs()));
  ASSERT_TRUE(platform::DeleteFile(AbnormalTab()));
  SeedTargets();
  const std::u16string blocked = AbnormalTab() + u".migrating";
  // The inner folder makes the blocking one non-empty, so it cannot be cleared away like an empty
  // folder.
  ASSERT_TRUE(platform::CreateDirectories(blocked + u"\\inside"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(counts_.read, 2);
  EXPECT_EQ(counts_.written, 0);
  EXPECT_EQ(counts_.failed, 2);
  ASSERT_TRUE(platform::RemoveTree(blocked));
  // The tab values are still in the registry, so the same run succeeds once the obstacle is gone.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(TabRows().value().size(), 2u);
  EXPECT_EQ(LastTabRows().value().size(), 2u);
  // Nothing of the staging is left beside the files.
  EXPECT_FALSE(platform::PathExists(LastTabs() + u".migrating"));
  EXPECT_FALSE(platform::PathExists(AbnormalTab() + u".migrating"));
  EXPECT_FALSE(platform::PathExists(LastTabs() + u".replaced"));
}

}  // namespace
