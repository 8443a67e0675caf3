// convertall end to end, run many times: open tabs, top sites and the
// preferences of the sample profile reach their stores in every run, whatever
// order the concurrent conversions finish in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "settings/setting_file.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using settings::SettingValue;

// Each run builds its own TempEnvironment and profile, so no run can pass on stores left behind by
// an earlier one; only the timing between runs differs.
constexpr int kRuns = 6;

// The titles of a stored speed-dial list, in order.
std::vector<std::string> SpeedDialTitles(const std::u16string& db) {
  // The whole list is one JSON text in a single row. A database that does not open, a failed
  // query, no row and a second row all come back as "<no list>", so a test can expect absence like
  // any other value.
  const auto rows = ReadRows(db, u"SELECT value FROM thumbnails WHERE key = 'user.newtab3';", 1);
  if (!rows || rows->size() != 1) return {"<no list>"};
  // The last argument turns exceptions off: bad text gives a discarded value, which the next line
  // turns into "<invalid>".
  const auto list = nlohmann::json::parse(text::ToUtf8(rows->front()[0]), nullptr, false);
  if (list.is_discarded()) return {"<invalid>"};
  std::vector<std::string> titles;
  // A tile without a title becomes "?" and so keeps its place in the order instead of shortening
  // the list.
  for (const auto& tile : list["speedDial"]) titles.push_back(tile.value("title", "?"));
  return titles;
}

// An absent key gives nullopt, which compares unequal to any SettingValue, so a missing setting
// fails its EXPECT_EQ without ending the test.
std::optional<SettingValue> At(const settings::ValueMap& values, const std::u16string& key) {
  const auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// Runs the converter as a separate process. Its command line holds nothing but the action, so the
// profile and the registry value must be in place before it starts.
TEST(ConvertAllTabsPrefsTest, EveryRunWritesTabsTopSitesAndSettings) {
  for (int run = 0; run < kRuns; ++run) {
    // Adds the run number to each failure message, since a timing problem may show in just one of
    // the runs.
    SCOPED_TRACE(run);
    qvtest::TempEnvironment env;
    const std::u16string appdata = env.AppData();
    ASSERT_TRUE(legacyprofile::WriteSampleProfile(appdata, platform::GetCurrentUserName()));
    auto browser_key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser");
    ASSERT_TRUE(browser_key && browser_key->SetDword(u"data_migration_log", 1));
    auto program = platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH), {u"--action=convertall"});
    ASSERT_TRUE(program);
    // The expected result is 1, not the 0 customary for processes. Waiting also has to come before
    // the reads below, or a conversion could still be writing.
    EXPECT_EQ(program->Wait(), 1);

    const std::u16string browser = appdata + u"\\Qovaro\\QovaroBrowser";
    EXPECT_EQ(ReadRows(browser + u"\\common\\recent_page\\last_tabs.db",
                       u"SELECT title, url FROM last_tabs_info ORDER BY rowid;", 2),
              (std::vector<Row>{{u"Options", u"zivizedir://settings/"},
                                {u"O'Brien's cart", u"https://shop.example.org/cart"},
                                {u"World news", u"https://news.example.com/world"}}));
    // The join drops a tab whose window row is missing and would repeat the tabs if the window
    // were stored twice (3 tabs, 2 windows: 6 rows). Three rows therefore also prove that there is
    // exactly one matching window.
    EXPECT_EQ(ReadRows(browser + u"\\user_data\\default\\abnormal_tab\\abnormal_tab.db",
                       u"SELECT t.tabIndex, f.frameId FROM tab_info t JOIN frame_info f USING (frameId) "
                       u"ORDER BY t.tabIndex;",
                       2),
              (std::vector<Row>{{u"0", u"12344321"}, {u"1", u"12344321"}, {u"2", u"12344321"}}));

    EXPECT_EQ(SpeedDialTitles(browser + u"\\user_data\\default\\blank_tab\\new_tab.db"),
              (std::vector<std::string>{"QQ空间", "Example News", "网易新闻", "\"Quoted\" shop", "Qovaro"}));
    // Tile order belongs to the user: 网易新闻 comes first for alice but third for default, so a list
    // written to the wrong folder is noticed.
    EXPECT_EQ(SpeedDialTitles(browser + u"\\user_data\\alice\\blank_tab\\new_tab.db"),
              (std::vector<std::string>{"网易新闻", "Alice's mail", "QQ空间"}));
    // The user-data folder itself has no tiles: no list is written for it.
    EXPECT_EQ(SpeedDialTitles(browser + u"\\user_data\\blank_tab\\new_tab.db"),
              (std::vector<std::string>{"<no list>"}));

    // The account and the preferences of its user (the user file over the
    // browser-wide one).
    settings::ValueMap common;
    // Loaded apart from the common store, so that a setting written to the wrong one of the two
    // shows up as missing.
    settings::ValueMap user;
    ASSERT_TRUE(settings::LoadStore(browser + u"\\common\\settings\\custom_setting.db", common));
    ASSERT_TRUE(settings::LoadStore(browser + u"\\user_data\\default\\settings\\user_setting.db", user));
    EXPECT_EQ(At(common, u"login.username"), SettingValue::String(u"Alice Example"));
    EXPECT_EQ(At(common, u"login.displayname"), SettingValue::String(u"Alice Example"));
    EXPECT_EQ(At(common, u"login.userid"), SettingValue::UInt64(1001));
    EXPECT_EQ(At(common, u"login.qvuss"), SettingValue::String(legacyprofile::kSampleSessionCookie));
    // The avatar must be stored as an empty text; if the key were left out, At would give nullopt
    // and this would fail.
    EXPECT_EQ(At(common, u"login.avatar"), SettingValue::String(u""));
    EXPECT_EQ(At(common, u"login.is_first_login"), SettingValue::Bool(false));
    // The folders form one string joined by "|", so their order is checked along with their names.
    EXPECT_EQ(At(common, u"dl.path_history"),
              SettingValue::String(u"C:\\Users\\alice\\Downloads|D:\\dl1|D:\\dl2|D:\\dl3|D:\\dl4"));
    const std::pair<const char16_t*, SettingValue> expected_user[] = {
        {u"pd.startup_show_type", SettingValue::Int32(1)},
        {u"pd.startup_show_url", SettingValue::String(u"zivizedir://newtab/")},
        {u"pd.check_default", SettingValue::Bool(true)},
        {u"pd.show_bookmark_bar", SettingValue::Bool(true)},
        {u"pd.show_home_button", SettingValue::Bool(false)},
        {u"pd.search_engine", SettingValue::Int32(2)},
        {u"pd.click_url_behavior", SettingValue::Int32(1)},
        {u"pd.quit_check_tabs", SettingValue::Bool(true)},
        {u"pd.download_auto_save", SettingValue::Bool(false)},
        {u"pd.save_form_prompt", SettingValue::Bool(false)},
        {u"pd.adblock_level", SettingValue::Int32(2)},
    };
    // The key is added to the message because values repeat: three of these preferences are
    // Bool(false).
    for (const auto& [key, value] : expected_user) EXPECT_EQ(At(user, key), value) << text::ToUtf8(key);

    // Something was logged, but never the session cookie or the account name.
    const auto log = platform::ReadWholeFile(text::FromUtf8(env.root() + "/debug.log"));
    ASSERT_TRUE(log);
    // This match has to hold first: on an empty log the two absence checks below would pass
    // without proving anything.
    EXPECT_NE(log->find("CTopSitesConverter::parse"), std::string::npos);
    EXPECT_EQ(log->find(text::ToUtf8(legacyprofile::kSampleSessionCookie)), std::string::npos);
    EXPECT_EQ(log->find("Alice Example"), std::string::npos);
    // One summary line per counting conversion: the default user's ad-block
    // file holds three entries, one of them a repeat.
    for (const char* line : {"Summary of adblock for user \"default\": read 3, written 2, skipped 1, failed 0",
                             "Summary of esq for user \"default\": read 6, written 6, skipped 0, failed 0",
                             "Summary of history for user \"default\": read ",
                             "Summary of bookmark for user \"default\": read 6, written 6, skipped 0, failed 0"}) {
      // Where counts are given they add up: for adblock, read 3 = written 2 + skipped 1 + failed
      // 0. The history line stops after "read ", so its numbers are left open.
      EXPECT_NE(log->find(line), std::string::npos) << line;
    }
  }
}

}  // namespace
