// convertall end to end: the real program on a sample legacy profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/db_password.h"
#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using ::testing::ElementsAre;

TEST(ConvertAllProgramTest, SampleProfileLandsInTheNewBrowsersStores) {
  qvtest::TempEnvironment env;
  const std::u16string appdata = env.AppData();
  ASSERT_TRUE(legacyprofile::WriteSampleProfile(appdata, platform::GetCurrentUserName()));
  const legacyprofile::LegacyLayout legacy(appdata);
  // A user folder whose name is no user name is skipped, not converted.
  ASSERT_TRUE(legacyprofile::WriteAdBlockJson(legacy.UserDataFolder() + u"\\2e002e00", {u"escape.example"}));

  auto program = platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH), {u"--action=convertall"});
  ASSERT_TRUE(program);
  EXPECT_EQ(program->Wait(), 1);

  const std::u16string user_data = appdata + u"\\Qovaro\\QovaroBrowser\\user_data";
  auto items = [&](const std::u16string& user) {
    return ReadRows(user_data + u"\\" + user + u"\\ad_block\\ad_block.db",
                    u"SELECT Item, Type FROM SpecialItem ORDER BY rowid;", 2);
  };
  EXPECT_EQ(items(u""), (std::vector<Row>{{u"ads.example.com", u"1"}, {u"tracker.example.net", u"1"}}));
  EXPECT_EQ(items(u"default"), (std::vector<Row>{{u"popup.example.org", u"1"}, {u"banner.example.com", u"1"}}));
  EXPECT_EQ(items(u"alice"), (std::vector<Row>{{u"news.example.com/ads/*", u"1"},
                                               {u"||cdn.example.com^$third-party", u"1"},
                                               {u"o'brien.example.com", u"1"}}));
  EXPECT_FALSE(platform::PathExists(user_data + u"\\..\\ad_block"));
  EXPECT_FALSE(platform::PathExists(user_data + u"\\..\\..\\ad_block"));

  const auto order = ReadRows(user_data + u"\\default\\extension\\extension.db",
                              u"SELECT extid, extindex, extarea FROM extensionindex ORDER BY extindex;", 3);
  ASSERT_TRUE(order);
  ASSERT_EQ(order->size(), 6u);
  EXPECT_EQ(order->front(), (Row{u"kdbmhfkmnlmbkgbabkdealhhbfhlmmon", u"0", u"0"}));
  EXPECT_EQ(order->back(), (Row{u"aapbdbdomjkkjkaonfhkkikfgjllcleb", u"5", u"1"}));

  // The default user's recent visits, in the encrypted history store: the
  // page visited twice on one day is one row with two hits, the visit of 40
  // days ago stays behind.
  const std::u16string history = user_data + u"\\default\\histroy\\history.db";
  std::string password;
  ASSERT_TRUE(base::GetDBPassword(history, password));
  EXPECT_FALSE(ReadRows(history, u"SELECT url FROM history;", 1));
  EXPECT_EQ(ReadRows(history, u"SELECT url, title, hitcount FROM history ORDER BY url;", 3, password),
            (std::vector<Row>{{u"https://news.example.com", u"Example News", u"2"},
                              {u"https://shop.example.org/cart", u"O'Brien's cart", u"1"}}));

  // The Chromium profile moved into the new browser's default user...
  const std::u16string chrome = user_data + u"\\default\\chrome_profile";
  EXPECT_TRUE(platform::FileExists(chrome + u"\\Extensions\\kdbmhfkmnlmbkgbabkdealhhbfhlmmon\\1.0_0\\manifest.json"));
  EXPECT_TRUE(platform::DirectoryExists(chrome + u"\\Local Storage"));
  const auto pref = platform::ReadWholeFile(chrome + u"\\pref");
  ASSERT_TRUE(pref);
  // ...and the copier started for pref brings it back at once, after the
  // program has ended; the folders follow in the run-hours window.
  const std::u16string legacy_pref = legacy.ProfileFolder() + u"\\pref";
  for (int i = 0; i < 200 && !platform::FileExists(legacy_pref); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(platform::ReadWholeFile(legacy_pref), pref);

  // Every folder and file of the new stores is readable by the user alone:
  // the databases too, which the database engine creates itself, and the
  // common settings with the session cookie.
  const std::filesystem::path stores = text::ToUtf8(platform::ToNativePath(user_data + u"\\.."));
  ASSERT_TRUE(std::filesystem::exists(stores / "common" / "settings" / "custom_setting.db"));
  int checked = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(stores);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) continue;
    const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    EXPECT_EQ(it->status().permissions() & others, std::filesystem::perms::none) << it->path();
    ++checked;
  }
  EXPECT_GT(checked, 20);
  EXPECT_EQ(std::filesystem::status(stores).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
