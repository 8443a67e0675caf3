/*
 * Checks the store inspector against stores built on the spot in a temporary environment. The
 * fixture writes three store files, and its helper runs an inspector over the root, returning the
 * printed text and keeping the summary for row counts. Its tests look at what is printed, what is
 * withheld, and how an unreadable store is reported. The last test stands apart from the fixture:
 * it converts legacy bookmarks, reads the store back as a tree and exports that as HTML.
 */
#include "inspector.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "base/db_password.h"
#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"
#include "converter/converters/bookmark_converter.h"
#include "converter/driver/entry.h"
#include "dbaccess/db_sync_operator.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/setting_file.h"
#include "support/temp_environment.h"

namespace {

// A store root with a saved login (encrypted form.db), a plain ad-block
// database and a user settings file holding the session cookie.
class InspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = env_.AppData() + u"\\Qovaro\\QovaroBrowser";
    user_ = root_ + u"\\user_data\\default";

    const std::u16string form = user_ + u"\\form\\form.db";
    std::string password;
    ASSERT_TRUE(base::GetDBPassword(form, password));
    // WriteFile creates the missing parent folders, so the form folder exists before Open is
    // called.
    qvtest::WriteFile(text::ToUtf8(platform::ToNativePath(form)), "");
    auto db = vuzurur::CreateDBSyncOperator();
    ASSERT_TRUE(db->Open(form, password, 0));
    // Both ControlTable rows carry fkey 1 and so belong to the login with key 1: the datatype 1
    // row holds the user name, the datatype 2 row the password. The two rows together make one
    // saved login in the summary.
    ASSERT_TRUE(db->Execute(
        u"CREATE TABLE UserFormTable (key INTEGER PRIMARY KEY, url LONGVARCHAR);"
        u"CREATE TABLE ControlTable (key INTEGER PRIMARY KEY, fkey INTEGER, position INTEGER, datatype INTEGER,"
        u" value LONGVARCHAR);"
        u"CREATE TABLE DontRememberTable (key INTEGER PRIMARY KEY, url LONGVARCHAR);"
        u"INSERT INTO UserFormTable VALUES (1, 'mail.example.com');"
        u"INSERT INTO ControlTable VALUES (1, 1, 0, 1, 'alice@example.com');"
        u"INSERT INTO ControlTable VALUES (2, 1, 1, 2, 'hunter2-secret');"
        u"INSERT INTO DontRememberTable VALUES (1, 'bank.example.org');"));
    db->Close();

    adblock_native_ = text::ToUtf8(platform::ToNativePath(user_ + u"\\ad_block\\ad_block.db"));
    qvtest::WriteFile(adblock_native_, "");
    auto plain = vuzurur::CreateDBSyncOperator();
    ASSERT_TRUE(plain->Open(user_ + u"\\ad_block\\ad_block.db", "", 0));
    ASSERT_TRUE(plain->Execute(u"CREATE TABLE SpecialItem (Item NVARCHAR(100), Type INTEGER);"
                               u"INSERT INTO SpecialItem VALUES ('ads.example.com', 1);"));
    plain->Close();

    settings::ValueMap values;
    // This value must never be printed, yet its entry still counts among the three settings rows.
    values[u"login.qvuss"] = settings::SettingValue::String(u"cookie-0123456789");
    values[u"login.username"] = settings::SettingValue::String(u"alice");
    values[u"pd.start_method"] = settings::SettingValue::Int32(1);
    qvtest::WriteFile(text::ToUtf8(platform::ToNativePath(user_ + u"\\settings\\user_setting.db")),
                      settings::EncodeSettingFile(values));
  }

  // Uses EXPECT_TRUE because gtest's ASSERT macros need a function that returns void. The summary
  // is copied to a member since the inspector dies with this call.
  std::string Inspect() {
    std::ostringstream out;
    inspect::Inspector inspector(out, inspect::Options{});
    EXPECT_TRUE(inspector.InspectRoot(root_));
    summary_ = inspector.summary();
    return out.str();
  }

  qvtest::TempEnvironment env_;
  std::u16string root_, user_;
  std::string adblock_native_;
  std::vector<inspect::StoreSummary> summary_;
};

TEST_F(InspectorTest, ShowsStoresWithoutSecrets) {
  const std::string out = Inspect();
  EXPECT_NE(out.find("mail.example.com  user alice@example.com  password (saved)"), std::string::npos) << out;
  EXPECT_NE(out.find("bank.example.org"), std::string::npos) << out;
  EXPECT_NE(out.find("ads.example.com"), std::string::npos) << out;
  EXPECT_NE(out.find("login.username = \"alice\""), std::string::npos) << out;
  EXPECT_NE(out.find("pd.start_method = 1"), std::string::npos) << out;
  // The secrets are searched for in the whole output, so they may not turn up under another
  // heading either.
  EXPECT_EQ(out.find("hunter2-secret"), std::string::npos) << out;
  EXPECT_EQ(out.find("cookie-0123456789"), std::string::npos) << out;

  // Three files give four summaries, because form.db counts its saved logins and its never-save
  // sites separately. The size is checked first, as the map below would hide two summaries of the
  // same kind.
  ASSERT_EQ(summary_.size(), 4u);
  std::map<std::u16string, int64_t> rows;
  for (const auto& s : summary_) rows[s.kind] = s.rows;
  EXPECT_EQ(rows[u"saved logins"], 1);
  EXPECT_EQ(rows[u"never-save sites"], 1);
  EXPECT_EQ(rows[u"ad-block"], 1);
  EXPECT_EQ(rows[u"settings"], 3);
}

TEST_F(InspectorTest, LeavesPlainDatabasesPlain) {
  // Taken before the inspection, so the comparison covers every byte of the file and not just its
  // header.
  const std::string before = qvtest::ReadFile(adblock_native_);
  Inspect();
  EXPECT_EQ(qvtest::ReadFile(adblock_native_), before);
  EXPECT_TRUE(inspect::IsPlainSqliteFile(user_ + u"\\ad_block\\ad_block.db"));
}

TEST_F(InspectorTest, UnopenableStoreIsReportedNotHidden) {
  // 4096 bytes of 'x' don't start with the SQLite header, so this can't be read as a plain
  // database. The folder name must keep this spelling, which is the one the history store uses.
  qvtest::WriteFile(text::ToUtf8(platform::ToNativePath(user_ + u"\\histroy\\history.db")),
                    std::string(4096, 'x'));
  const std::string out = Inspect();
  EXPECT_NE(out.find("[history]"), std::string::npos);
  // Without this flag the loop would pass even if the summary had no history entry at all.
  bool found = false;
  for (const auto& s : summary_) {
    if (s.kind == u"history") {
      found = true;
      // -1 tells a store that couldn't be read from an empty one, which would have 0 rows.
      EXPECT_EQ(s.rows, -1);
    }
  }
  EXPECT_TRUE(found);
}

// A store written by the bookmark conversion reads back as the same tree and
// exports as a Netscape file; nothing in the store changes.
TEST(InspectorBookmarksTest, ConvertedStoreReadsBackAndExports) {
  qvtest::TempEnvironment env;
  const std::u16string legacy = env.AppData() + u"\\legacy";
  // Each item lists its id, parent id, title, address and time. "Work" has no address and is the
  // parent of items 2 and 3, so the four records make a top level of two: the folder and "Mail".
  ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(
      legacy, {{u"1", u"", u"Work", u"", 1500000000},
               {u"2", u"1", u"Tracker", u"https://tracker.example.com/", 1500000100},
               {u"3", u"1", u"Wiki & docs", u"https://wiki.example.org/", 1500000200},
               {u"4", u"", u"Mail", u"https://mail.example.net/", 1500000300}}));
  driver::RegisterComponents();  // the legacy records' string maps
  CBookmarkConverter converter;
  ASSERT_NE(converter.parse(legacy, u"default"), 0);
  ASSERT_NE(converter.convert(legacy, u"default"), 0);

  const std::u16string root = env.AppData() + u"\\Qovaro\\QovaroBrowser";
  const std::u16string store = root + u"\\user_data\\default\\bookmark\\bookmark.db";
  // Read after the conversion and compared after the export, so a write by either the reader or
  // the exporter would show.
  const std::string before = qvtest::ReadFile(text::ToUtf8(platform::ToNativePath(store)));
  int64_t rows = 0;
  auto tree = inspect::ReadBookmarkStore(store, root, &rows);
  ASSERT_TRUE(tree);
  // Counts the folder along with the three bookmarks.
  EXPECT_EQ(rows, 4);
  // Fatal checks on the counts come before the GetChild calls, so that a short tree stops the test
  // instead of being indexed past its end.
  ASSERT_EQ(tree->child_count(), 2u);
  const auto* work = tree->GetChild(0);
  ASSERT_TRUE(work->is_folder());
  EXPECT_EQ(work->title(), u"Work");
  ASSERT_EQ(work->child_count(), 2u);
  EXPECT_EQ(work->GetChild(0)->url(), u"https://tracker.example.com/");
  EXPECT_EQ(work->GetChild(1)->title(), u"Wiki & docs");
  EXPECT_EQ(tree->GetChild(1)->url(), u"https://mail.example.net/");

  const std::string html = Bookmarks::WriteBookmarkHtml(*tree);
  const size_t tracker = html.find(">Tracker</A>");
  const size_t wiki = html.find(">Wiki &amp; docs</A>");
  const size_t mail = html.find(">Mail</A>");
  EXPECT_NE(html.find(">Work</H3>"), std::string::npos) << html;
  // npos is the largest size_t, so a missing "Mail" would still pass the order check below; each
  // position is therefore checked first.
  EXPECT_TRUE(tracker != std::string::npos && wiki != std::string::npos && mail != std::string::npos) << html;
  EXPECT_LT(tracker, wiki);
  EXPECT_LT(wiki, mail);
  EXPECT_EQ(qvtest::ReadFile(text::ToUtf8(platform::ToNativePath(store))), before);
}

}  // namespace
