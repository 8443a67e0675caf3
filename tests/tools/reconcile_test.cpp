// qvinspect's legacy side and its reconciliation: a realistic profile after
// convertall adds up; a store changed after the run names the type and the
// count; the JSON carries the same numbers; the legacy side shows each file's
// state and never a secret.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/data_manager.h"
#include "base/db_password.h"
#include "dbaccess/db_sync_operator.h"
#include "legacy_profile_writer.h"
#include "legacy_report.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "settings/default_settings.h"
#include "support/temp_environment.h"

namespace {

using inspect::LegacyFileState;
using inspect::ReconcileLine;
using inspect::Reconciliation;

int RunProgram(const char* path, const std::vector<std::u16string>& args) {
  auto program = platform::ChildProcess::Start(text::FromUtf8(path), args);
  return program ? program->Wait() : -2;
}

int64_t LeftOutOf(const inspect::LeftOut& left_out, const std::string& reason) {
  for (const auto& [r, n] : left_out) {
    if (r == reason) return n;
  }
  return 0;
}

const ReconcileLine* LineOf(const Reconciliation& r, std::u16string_view type) {
  for (const auto& l : r.lines) {
    if (l.type == type) return &l;
  }
  return nullptr;
}

std::string Printed(const Reconciliation& r) {
  std::ostringstream out;
  inspect::PrintReconciliation(out, r);
  return out.str();
}

// Runs `sql` on the store at `path` with its password.
bool ChangeStore(const std::u16string& path, const std::string& password, const std::u16string& sql) {
  auto db = vuzurur::CreateDBSyncOperator();
  if (!db->Open(path, password, 1000)) return false;
  const bool ok = db->Execute(sql);
  db->Close();
  return ok;
}

// The sample profile, made realistic: alice gets 3,000 visits over 40 days
// (half outside the window, pages visited again the same day), and a second
// default-user folder (an account renamed) brings 400 bookmarks, an item
// whose parent is a bookmark, a copy of a bookmark the sample already has
// and ad-block entries; alice gets 42 saved-login records.
// Then the real program converts everything.
class InspectorReconcileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appdata_ = env_.AppData();
    const legacyprofile::LegacyLayout layout(appdata_);
    ASSERT_TRUE(legacyprofile::WriteSampleProfile(appdata_, platform::GetCurrentUserName()));
    legacyprofile::GeneratedHistory visits;
    visits.count = 3000;
    visits.now = platform::NowUnixSeconds();
    visits.span_seconds = 40 * 86400;
    ASSERT_TRUE(legacyprofile::WriteGeneratedHistory(layout.SignedInUserFolder(u"alice"), visits));
    auto bookmarks = legacyprofile::GenerateLegacyBookmarks(400);
    bookmarks.push_back({u"copy-1", u"", u"Mail", u"https://mail.example.net/", 1400000000});
    // A bookmark holds no items: this one is left out when the tree is built.
    bookmarks.push_back({u"inside-1", u"copy-1", u"Inside", u"https://inside.example.com/", 1500000000});
    ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(layout.DefaultUserFolder(u"former-account"), bookmarks));
    // The former account's ad-block entries are replaced by the current
    // account's, whose conversion runs last.
    ASSERT_TRUE(legacyprofile::WriteAdBlockJson(layout.DefaultUserFolder(u"former-account"),
                                                {u"a.example", u"b.example", u"a.example"}));
    // alice's saved logins: 40, one without a user name and one whose
    // creation time another record has (the conversion keeps one of them).
    auto logins = legacyprofile::GenerateLogins(40);
    logins.push_back(logins[3]);
    logins.back().key = u"login-zz-same-time";
    logins.push_back(logins[4]);
    logins.back().key = u"login-no-user";
    logins.back().user_value.clear();
    logins.back().create_time = 1600000000;
    ASSERT_TRUE(legacyprofile::WriteAutoLogin(layout.SignedInUserFolder(u"alice"), logins));
    ASSERT_EQ(RunProgram(QV_DATACONVERTER_PATH, {u"--action=convertall"}), 1);

    ASSERT_TRUE(base::GetUserStorePath(store_root_));
    history_store_ = store_root_ + u"\\user_data\\default\\histroy\\history.db";
    bookmark_store_ = store_root_ + u"\\user_data\\default\\bookmark\\bookmark.db";
    ASSERT_TRUE(platform::FileExists(history_store_));
    ASSERT_TRUE(platform::FileExists(bookmark_store_));
  }

  qvtest::TempEnvironment env_;
  std::u16string appdata_, store_root_, history_store_, bookmark_store_;
};

TEST_F(InspectorReconcileTest, ConvertedProfileAddsUp) {
  const Reconciliation r = inspect::Reconcile(appdata_);
  EXPECT_EQ(r.exit_code(), 0) << Printed(r);
  EXPECT_NE(Printed(r).find("everything adds up"), std::string::npos);

  const ReconcileLine* history = LineOf(r, u"history");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->user, u"default");
  // The sample's default user (4 visits) and alice share the store of id 0.
  EXPECT_EQ(history->legacy, 3004);
  EXPECT_GT(LeftOutOf(history->left_out, "outside the 20-day window"), 1000);
  EXPECT_GT(LeftOutOf(history->left_out, "merged visits (same address and day)"), 0);
  EXPECT_GT(history->store, 1000);
  EXPECT_EQ(history->expected, history->store);

  const ReconcileLine* bookmarks = LineOf(r, u"bookmark");
  ASSERT_TRUE(bookmarks);
  EXPECT_EQ(bookmarks->legacy, 6 + 402);
  EXPECT_EQ(LeftOutOf(bookmarks->left_out, "parent missing or not a folder"), 1);
  EXPECT_GE(LeftOutOf(bookmarks->left_out, "merged with an equal item"), 2);  // the sample's own copy, and ours
  EXPECT_EQ(bookmarks->expected, bookmarks->store);

  const ReconcileLine* adblock = nullptr;
  for (const auto& l : r.lines) {
    if (l.type == u"adblock" && l.user == u"default") adblock = &l;
  }
  ASSERT_TRUE(adblock);
  EXPECT_EQ(adblock->legacy, 3 + 3);
  EXPECT_EQ(LeftOutOf(adblock->left_out, "replaced by a later folder of the same user"), 2);
  EXPECT_EQ(LeftOutOf(adblock->left_out, "repeating an earlier pattern"), 2);
  EXPECT_EQ(adblock->expected, 2);
  EXPECT_EQ(adblock->store, 2);

  const ReconcileLine* logins = nullptr;
  for (const auto& l : r.lines) {
    if (l.type == u"autologin" && l.user == u"alice") logins = &l;
  }
  ASSERT_TRUE(logins);
  EXPECT_EQ(logins->legacy, 42);
  EXPECT_EQ(LeftOutOf(logins->left_out, "same creation time as a later record"), 1);
  EXPECT_EQ(LeftOutOf(logins->left_out, "saved login without a user name"), 1);
  EXPECT_EQ(logins->expected, 40);
  EXPECT_EQ(logins->store, 40);

  // The sample's plug-in bar: ten buttons, four of them built in.
  const ReconcileLine* buttons = LineOf(r, u"esq");
  ASSERT_TRUE(buttons);
  EXPECT_EQ(buttons->legacy, 10);
  EXPECT_EQ(LeftOutOf(buttons->left_out, "built-in buttons"), 4);
  EXPECT_EQ(buttons->store, 6);

  const ReconcileLine* autofill = LineOf(r, u"autofill");
  ASSERT_TRUE(autofill);
  EXPECT_EQ(autofill->legacy, 2);
  EXPECT_EQ(autofill->expected, 0);

  // The program says the same with its exit code.
  EXPECT_EQ(RunProgram(QV_INSPECT_PATH, {u"--reconcile"}), 0);
  EXPECT_EQ(RunProgram(QV_INSPECT_PATH, {u"--reconcile", u"--json"}), 0);
}

// A store changed after the run: the line that does not add up names the
// type and by how many, and the exit code says so.
TEST_F(InspectorReconcileTest, ChangedStoreIsNamedWithItsCount) {
  struct Case {
    const char* name;
    std::function<bool()> change;
    const char* expected_line;  // empty: no "does not add up" line
    int exit_code;
  };
  const std::string bookmark_password = text::ToUtf8(settings::kBookmarkStorePasswordDefault);
  std::string history_password;
  ASSERT_TRUE(base::GetDBPassword(history_store_, history_password));
  const Case cases[] = {
      {"history rows deleted",
       [&] {
         return ChangeStore(history_store_, history_password,
                            u"DELETE FROM history WHERE id IN (SELECT id FROM history WHERE hitcount = 1 LIMIT 7)");
       },
       "DOES NOT ADD UP: history of user default: the store holds 7 fewer than expected", 1},
      {"bookmarks marked deleted",
       [&] {
         return ChangeStore(bookmark_store_, bookmark_password,
                            u"UPDATE Item SET deleted = 1 WHERE rowid IN (SELECT rowid FROM Item WHERE deleted = 0 "
                            u"AND parent_id <> '' LIMIT 3)");
       },
       "DOES NOT ADD UP: bookmark of user default: the store holds 3 fewer than expected", 1},
      {"ad-block row deleted",
       [&] {
         return ChangeStore(store_root_ + u"\\user_data\\default\\ad_block\\ad_block.db", "",
                            u"DELETE FROM SpecialItem WHERE rowid IN (SELECT rowid FROM SpecialItem LIMIT 1)");
       },
       "DOES NOT ADD UP: adblock of user default: the store holds 1 fewer than expected", 1},
      {"never-save site deleted",
       [&] {
         const std::u16string form = store_root_ + u"\\user_data\\alice\\form\\form.db";
         std::string password;
         return base::GetDBPassword(form, password) &&
                ChangeStore(form, password, u"DELETE FROM DontRememberTable WHERE rowid IN "
                                            u"(SELECT rowid FROM DontRememberTable LIMIT 2)");
       },
       "DOES NOT ADD UP: autologin of user alice: the store holds 2 fewer than expected", 1},
      {"bookmark store gone",
       [&] { return platform::DeleteFile(bookmark_store_); },
       "DOES NOT ADD UP: bookmark of user default: the store holds ", 1},
      {"history store replaced by a damaged file",
       [&] { return platform::WriteFileAtomic(history_store_, std::string(8192, 'x')); },
       "CANNOT READ history of user default", 2},
  };
  const std::string history_before = qvtest::ReadFile(text::ToUtf8(platform::ToNativePath(history_store_)));
  const std::string bookmarks_before = qvtest::ReadFile(text::ToUtf8(platform::ToNativePath(bookmark_store_)));
  const std::u16string adblock_store = store_root_ + u"\\user_data\\default\\ad_block\\ad_block.db";
  const std::string adblock_before = qvtest::ReadFile(text::ToUtf8(platform::ToNativePath(adblock_store)));
  const std::u16string form_store = store_root_ + u"\\user_data\\alice\\form\\form.db";
  const std::string form_before = qvtest::ReadFile(text::ToUtf8(platform::ToNativePath(form_store)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(inspect::Reconcile(appdata_).exit_code(), 0);
    ASSERT_TRUE(c.change());
    const Reconciliation r = inspect::Reconcile(appdata_);
    const std::string out = Printed(r);
    EXPECT_NE(out.find(c.expected_line), std::string::npos) << out;
    EXPECT_EQ(out.find("everything adds up"), std::string::npos) << out;
    EXPECT_EQ(r.exit_code(), c.exit_code) << out;
    EXPECT_EQ(RunProgram(QV_INSPECT_PATH, {u"--reconcile"}), c.exit_code);
    // Put the stores back for the next case.
    ASSERT_TRUE(platform::WriteFileAtomic(history_store_, history_before));
    ASSERT_TRUE(platform::WriteFileAtomic(bookmark_store_, bookmarks_before));
    ASSERT_TRUE(platform::WriteFileAtomic(adblock_store, adblock_before));
    ASSERT_TRUE(platform::WriteFileAtomic(form_store, form_before));
  }
  // Only the changed line is off: with a bookmark store gone, history still adds up.
  ASSERT_TRUE(platform::DeleteFile(bookmark_store_));
  const Reconciliation r = inspect::Reconcile(appdata_);
  ASSERT_TRUE(LineOf(r, u"history") && LineOf(r, u"bookmark"));
  EXPECT_TRUE(LineOf(r, u"history")->adds_up());
  EXPECT_FALSE(LineOf(r, u"bookmark")->adds_up());
  EXPECT_EQ(LineOf(r, u"bookmark")->difference(), LineOf(r, u"bookmark")->expected);
}

// Days after the conversion the 20-day window has moved on: visits it kept
// then are outside it now. They are in the store, not left out, and the
// history still adds up. (Both sides' times moved two days back stand for
// the clock moved two days on.)
TEST_F(InspectorReconcileTest, HistoryAddsUpAfterTheWindowMovedOn) {
  const legacyprofile::LegacyLayout layout(appdata_);
  for (const auto& folder :
       {layout.SignedInUserFolder(u"alice"), layout.DefaultUserFolder(platform::GetCurrentUserName())}) {
    ASSERT_TRUE(ChangeStore(folder + u"\\history.db", "",
                            u"UPDATE history SET nAccessTime = nAccessTime - 2 * 86400"));
  }
  std::string password;
  ASSERT_TRUE(base::GetDBPassword(history_store_, password));
  ASSERT_TRUE(ChangeStore(history_store_, password,
                          u"UPDATE history SET acctime = acctime - 2 * 86400, accday = accday - 2 * 86400"));
  const Reconciliation r = inspect::Reconcile(appdata_);
  const ReconcileLine* history = LineOf(r, u"history");
  ASSERT_TRUE(history);
  // About 150 visits a day in alice's history.
  EXPECT_GT(history->window_note, 100) << Printed(r);
  EXPECT_TRUE(history->adds_up()) << Printed(r);
  EXPECT_EQ(r.exit_code(), 0) << Printed(r);
  EXPECT_NE(Printed(r).find("visits in the store have left the window since the conversion"), std::string::npos);
}

TEST_F(InspectorReconcileTest, JsonCarriesTheSameNumbers) {
  ASSERT_TRUE(ChangeStore(history_store_, [&] {
    std::string p;
    base::GetDBPassword(history_store_, p);
    return p;
  }(), u"DELETE FROM history WHERE id IN (SELECT id FROM history WHERE hitcount = 1 LIMIT 5)"));
  const Reconciliation r = inspect::Reconcile(appdata_);
  const nlohmann::json j = nlohmann::json::parse(inspect::ReconciliationJson(r));
  EXPECT_EQ(j["adds_up"], false);
  EXPECT_EQ(j["exit_code"], 1);
  ASSERT_EQ(j["lines"].size(), r.lines.size());
  for (size_t i = 0; i < r.lines.size(); ++i) {
    const auto& l = r.lines[i];
    const auto& jl = j["lines"][i];
    SCOPED_TRACE(text::ToUtf8(l.type));
    EXPECT_EQ(jl["type"], text::ToUtf8(l.type));
    EXPECT_EQ(jl["user"], text::ToUtf8(l.user));
    EXPECT_EQ(jl["legacy"], l.legacy);
    EXPECT_EQ(jl["expected"], l.expected);
    EXPECT_EQ(jl["store"], l.store);
    EXPECT_EQ(jl["difference"], l.difference());
    EXPECT_EQ(jl["adds_up"], l.adds_up());
    ASSERT_EQ(jl["left_out"].size(), l.left_out.size());
    for (const auto& [reason, n] : l.left_out) EXPECT_EQ(jl["left_out"][reason], n) << reason;
  }
  const auto* history = LineOf(r, u"history");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->difference(), 5);

  const inspect::LegacyReport legacy = inspect::ReadLegacyProfile(appdata_);
  const nlohmann::json jl = nlohmann::json::parse(inspect::LegacyReportJson(legacy));
  ASSERT_EQ(jl["folders"].size(), legacy.folders.size());
  for (size_t i = 0; i < legacy.folders.size(); ++i) {
    const auto& f = legacy.folders[i];
    ASSERT_EQ(jl["folders"][i]["types"].size(), f.types.size());
    for (size_t k = 0; k < f.types.size(); ++k) {
      const auto& t = f.types[k];
      const auto& jt = jl["folders"][i]["types"][k];
      EXPECT_EQ(jt["type"], text::ToUtf8(t.type));
      EXPECT_EQ(jt["state"], inspect::LegacyFileStateName(t.state));
      EXPECT_EQ(jt["records"], t.records);
      if (t.inside_window >= 0) {
        EXPECT_EQ(jt["inside_window"], t.inside_window);
        EXPECT_EQ(jt["outside_window"], t.outside_window);
      }
    }
  }
}

// The legacy side names every folder with its user and shows only counts:
// the sample's passwords, form values and session cookie appear nowhere.
TEST_F(InspectorReconcileTest, LegacySideShowsUsersAndCountsOnly) {
  const inspect::LegacyReport report = inspect::ReadLegacyProfile(appdata_);
  std::ostringstream out;
  inspect::PrintLegacyReport(out, report);
  const std::string text = out.str() + inspect::LegacyReportJson(report);
  for (const char* secret : {"Sample-Pa55word", "Second-Secret-9", "Third-Secret-42", "password-3",
                             "user3@example.com", "qvuss-7f3a9c1e5b2d4068"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  std::map<std::u16string, const inspect::LegacyFolderReport*> by_user;
  for (const auto& f : report.folders) {
    if (f.user) by_user[*f.user + u"|" + text::ToLower(f.path)] = &f;
  }
  const legacyprofile::LegacyLayout layout(appdata_);
  const auto find = [&](const std::u16string& user, const std::u16string& path) {
    auto it = by_user.find(user + u"|" + text::ToLower(path));
    return it == by_user.end() ? nullptr : it->second;
  };
  const auto* alice = find(u"alice", layout.SignedInUserFolder(u"alice"));
  ASSERT_TRUE(alice) << out.str();
  ASSERT_EQ(alice->types.front().type, u"history");
  EXPECT_EQ(alice->types.front().records, 3000);
  EXPECT_EQ(alice->types.front().inside_window + alice->types.front().outside_window, 3000);
  EXPECT_GT(alice->types.front().outside_window, 1000);
  const auto* former = find(u"default", layout.DefaultUserFolder(u"former-account"));
  ASSERT_TRUE(former) << out.str();
  EXPECT_EQ(former->types[1].type, u"bookmark");
  EXPECT_EQ(former->types[1].records, 402);
  EXPECT_EQ(former->types[1].state, LegacyFileState::kParses);
}

// Each state a legacy file can be in, as its converter's reader meets it.
TEST(InspectorLegacyTest, FileStates) {
  qvtest::TempEnvironment env;
  const std::u16string appdata = env.AppData();
  const legacyprofile::LegacyLayout layout(appdata);
  const std::u16string folder = layout.DefaultUserFolder(u"someone");
  const auto put = [&](const std::u16string& name, const std::string& bytes) {
    qvtest::WriteFile(text::ToUtf8(platform::ToNativePath(folder + u"\\" + name)), bytes);
  };
  put(u"history.db", std::string(4096, 'h'));
  put(u"bookmark_v2", "this is no XML <<<");
  // Whole blocks that decipher to no document.
  put(u"AutoLogin_v2", std::string(64, '\x5a'));
  ASSERT_TRUE(legacyprofile::WriteAutoFill(folder, {{u"k1", u"{\"v\":\"typed-secret\"}"},
                                                    {u"k2", u"{\"v\":\"other-secret\"}"}}));
  // A folder whose name is no user name.
  ASSERT_TRUE(platform::CreateDirectories(layout.UserDataFolder() + u"\\not-a-user"));

  const inspect::LegacyReport report = inspect::ReadLegacyProfile(appdata);
  std::map<std::u16string, LegacyFileState> states;
  std::map<std::u16string, int64_t> records;
  bool skipped_seen = false;
  for (const auto& f : report.folders) {
    if (text::ToLower(f.path).ends_with(u"not-a-user")) {
      skipped_seen = true;
      EXPECT_FALSE(f.user);
    }
    if (!text::EqualsNoCase(f.path, folder)) continue;
    ASSERT_TRUE(f.user);
    EXPECT_EQ(*f.user, u"default");
    for (const auto& t : f.types) {
      states[t.type] = t.state;
      records[t.type] = t.records;
    }
  }
  EXPECT_TRUE(skipped_seen);
  EXPECT_EQ(states[u"history"], LegacyFileState::kDoesNotParse);
  EXPECT_EQ(states[u"bookmark"], LegacyFileState::kDoesNotParse);
  EXPECT_EQ(states[u"autologin"], LegacyFileState::kNoDecipher);
  EXPECT_EQ(states[u"autofill"], LegacyFileState::kParses);
  EXPECT_EQ(records[u"autofill"], 2);
  EXPECT_EQ(states[u"adblock"], LegacyFileState::kAbsent);
  std::ostringstream out;
  inspect::PrintLegacyReport(out, report);
  EXPECT_EQ(out.str().find("secret"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("(not a usable user name: skipped)"), std::string::npos) << out.str();
}

// The plug-in bar's order: built-in buttons are counted as the conversion
// sees them (blanks around a name dropped; a name that merely holds a
// built-in one is no built-in button), and repeated identifiers apart.
TEST(InspectorLegacyTest, ButtonOrderCounts) {
  struct Case {
    const char* json;
    int64_t records, built_in, repeated;
  };
  const Case cases[] = {
      {R"({"seq":["ext-a","ext-b"]})", 2, 0, 0},
      {R"({"seq":["ext-a", "Threadly" ,"MyChirpoTool","ext-a","Hushkey",""]})", 5, 2, 1},
      {R"({"seq":["Threadly","Threadly", " Clipcam ","ThreadlyThreadly"]})", 4, 3, 0},
      {R"({"seq":[]})", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    qvtest::TempEnvironment env;
    const std::u16string appdata = env.AppData();
    const std::u16string folder = legacyprofile::LegacyLayout(appdata).ExtensionDataFolder();
    qvtest::WriteFile(text::ToUtf8(platform::ToNativePath(folder + u"\\pluginbarseq.json")), c.json);
    const inspect::LegacyReport report = inspect::ReadLegacyProfile(appdata);
    const inspect::LegacyTypeReport* order = nullptr;
    for (const auto& f : report.folders) {
      if (text::EqualsNoCase(f.path, folder)) order = &f.types.front();
    }
    ASSERT_TRUE(order);
    EXPECT_EQ(order->state, LegacyFileState::kParses);
    EXPECT_EQ(order->records, c.records);
    EXPECT_EQ(LeftOutOf(order->left_out, "built-in buttons"), c.built_in);
    EXPECT_EQ(LeftOutOf(order->left_out, "repeating an earlier button"), c.repeated);
  }
}

// The history window split: each id's last row counts once; a row dated far
// ahead and rows outside the window are left out, each with its reason.
TEST(InspectorLegacyTest, HistoryWindowSplit) {
  qvtest::TempEnvironment env;
  const std::u16string appdata = env.AppData();
  const std::u16string folder = legacyprofile::LegacyLayout(appdata).DefaultUserFolder(u"someone");
  const int64_t now = platform::NowUnixSeconds();
  ASSERT_TRUE(legacyprofile::WriteLegacyHistory(
      folder, {{.id = u"1", .url = u"https://a.example.com/", .title = u"A", .access_time = now - 1 * 86400, .domain = {}, .favicon = {}},
               {.id = u"2", .url = u"https://b.example.com/", .title = u"B", .access_time = now - 2 * 86400, .domain = {}, .favicon = {}},
               {.id = u"3", .url = u"https://c.example.com/", .title = u"C", .access_time = now - 30 * 86400, .domain = {}, .favicon = {}},
               {.id = u"1", .url = u"https://a.example.com/again", .title = u"A again", .access_time = now - 3 * 86400, .domain = {}, .favicon = {}},
               {.id = u"4", .url = u"https://d.example.com/", .title = u"D", .access_time = now + 5 * 86400, .domain = {}, .favicon = {}}}));
  const inspect::LegacyReport report = inspect::ReadLegacyProfile(appdata);
  const inspect::LegacyTypeReport* history = nullptr;
  for (const auto& f : report.folders) {
    if (text::EqualsNoCase(f.path, folder)) history = &f.types.front();
  }
  ASSERT_TRUE(history);
  EXPECT_EQ(history->records, 5);
  EXPECT_EQ(history->inside_window, 2);
  EXPECT_EQ(history->outside_window, 3);
  EXPECT_EQ(LeftOutOf(history->left_out, "outside the 20-day window"), 1);
  EXPECT_EQ(LeftOutOf(history->left_out, "replaced by a later row of the same id"), 1);
  EXPECT_EQ(LeftOutOf(history->left_out, "dated more than a day ahead"), 1);
}

}  // namespace
