// convertall end to end, run many times: open tabs, top sites and the
// preferences of the sample profile reach their stores in every run, whatever
// order the concurrent conversions finish in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;

constexpr int kRuns = 6;

// The titles of a stored speed-dial list, in order.
std::vector<std::string> SpeedDialTitles(const std::u16string& db) {
  const auto rows = ReadRows(db, u"SELECT value FROM thumbnails WHERE key = 'user.newtab3';", 1);
  if (!rows || rows->size() != 1) return {"<no list>"};
  const auto list = nlohmann::json::parse(text::ToUtf8(rows->front()[0]), nullptr, false);
  if (list.is_discarded()) return {"<invalid>"};
  std::vector<std::string> titles;
  for (const auto& tile : list["speedDial"]) titles.push_back(tile.value("title", "?"));
  return titles;
}

TEST(ConvertAllTabsPrefsTest, EveryRunWritesTabsAndTopSites) {
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    qvtest::TempEnvironment env;
    const std::u16string appdata = env.AppData();
    ASSERT_TRUE(legacyprofile::WriteSampleProfile(appdata, platform::GetCurrentUserName()));
    auto program = platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH), {u"--action=convertall"});
    ASSERT_TRUE(program);
    EXPECT_EQ(program->Wait(), 1);

    const std::u16string browser = appdata + u"\\Qovaro\\QovaroBrowser";
    EXPECT_EQ(ReadRows(browser + u"\\common\\recent_page\\last_tabs.db",
                       u"SELECT title, url FROM last_tabs_info ORDER BY rowid;", 2),
              (std::vector<Row>{{u"Options", u"zivizedir://settings/"},
                                {u"O'Brien's cart", u"https://shop.example.org/cart"},
                                {u"World news", u"https://news.example.com/world"}}));
    EXPECT_EQ(ReadRows(browser + u"\\user_data\\default\\abnormal_tab\\abnormal_tab.db",
                       u"SELECT t.tabIndex, f.frameId FROM tab_info t JOIN frame_info f USING (frameId) "
                       u"ORDER BY t.tabIndex;",
                       2),
              (std::vector<Row>{{u"0", u"12344321"}, {u"1", u"12344321"}, {u"2", u"12344321"}}));

    EXPECT_EQ(SpeedDialTitles(browser + u"\\user_data\\default\\blank_tab\\new_tab.db"),
              (std::vector<std::string>{"QQ空间", "Example News", "网易新闻", "\"Quoted\" shop", "Qovaro"}));
    EXPECT_EQ(SpeedDialTitles(browser + u"\\user_data\\alice\\blank_tab\\new_tab.db"),
              (std::vector<std::string>{"网易新闻", "Alice's mail", "QQ空间"}));
    // The user-data folder itself has no tiles: no list is written for it.
    EXPECT_EQ(SpeedDialTitles(browser + u"\\user_data\\blank_tab\\new_tab.db"),
              (std::vector<std::string>{"<no list>"}));
  }
}

}  // namespace
