// The login-info and user-preference converters on real settings files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/debug_log.h"
#include "converter/converters/converter_base.h"
#include "converter/converters/user_preference_converter.h"
#include "converter/driver/debug_switch.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "settings/setting_file.h"
#include "settings/setting_folders.h"
#include "settings/setting_manager.h"
#include "support/temp_environment.h"

namespace {

using legacyprofile::LegacyPreference;
using settings::SettingValue;

// Starts the folder name used when the browser-wide file names no auto-login user; the current
// account name in hexadecimal follows it.
constexpr char16_t kDefaultUserPrefix[] = u"0A73B7929C9546628F097CEEACA6E079";

// Lays out a legacy profile in a temporary environment, runs one converter chosen by its type
// name, and reads the settings back from the files on disk, so a value held only in memory does
// not satisfy a test. Table tests call Reset for each case, which keeps the values of one case out
// of the next.
class PreferenceConvertersTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // Runs even when an ASSERT ended the test early. The sink set by the log test refers to a vector
  // local to that test, so it is taken out here before the next test can log.
  void TearDown() override {
    platform::SetDebugLogSinkForTesting(nullptr);
    driver::SetDebugLog(false);
  }

  // A fresh environment with fresh settings objects bound to it.
  void Reset() {
    // The layout was built on the AppData path of the old environment, so it goes before that
    // environment does.
    legacy_.reset();
    env_.reset();  // gives the environment back before the next one takes over
    env_ = std::make_unique<qvtest::TempEnvironment>();
    // Has to follow the creation of the new environment; run earlier, it would set up the settings
    // objects while the old folders were still in force.
    settings::GetSettingManager()->Init(0);
    legacy_ = std::make_unique<legacyprofile::LegacyLayout>(env_->AppData());
  }
  std::u16string SysData() const { return legacy_->SystemFolder(); }
  // The browser-wide file with an auto-login user (or none) and `more`.
  void WriteBrowserFile(bool auto_login, std::vector<LegacyPreference> more = {}) {
    // The name does not have to match the account: the tests pair "someone" with the user name
    // "Ann" and the account is still taken over.
    if (auto_login) more.insert(more.begin(), {u"Pref_Auto_Login_User", u"someone"});
    // A failed ASSERT in a helper leaves just the helper; the calling test goes on and fails later
    // at its own expectations.
    ASSERT_TRUE(legacyprofile::WritePreferenceFile(SysData() + u"\\browserpref_v2", more));
  }
  // `folder` is the finished folder name, so the caller encodes the user ID, or puts the
  // default-user prefix before the encoded account name.
  void WriteUserFile(const std::u16string& folder, const std::vector<LegacyPreference>& prefs) {
    ASSERT_TRUE(
        legacyprofile::WritePreferenceFile(legacy_->UserDataFolder() + u"\\" + folder + u"\\userpref_v2", prefs));
  }
  // Runs both steps of a conversion and returns codes, because gtest's ASSERT macros cannot be
  // used in a function that returns a value. -2 means there is no converter of that type, -1 that
  // parse returned 0 and convert was not called; otherwise the result is convert's own, 1 in the
  // successful runs here.
  int Run(const char16_t* type) {
    auto converter = CreateConverter(type);
    if (!converter) return -2;
    if (converter->parse(SysData(), u"") == 0) return -1;
    return converter->convert(SysData(), u"");
  }
  // What the settings files hold on disk.
  static settings::ValueMap Common() {
    // The result of LoadStore is not checked: a store that yields no values looks the same as one
    // that lacks the key being asked for.
    settings::ValueMap values;
    settings::LoadStore(settings::CommonSettingsFolder() + u"\\custom_setting.db", values);
    return values;
  }
  static settings::ValueMap User() {
    settings::ValueMap values;
    settings::LoadStore(settings::UserSettingsFolder(0) + u"\\user_setting.db", values);
    return values;
  }
  // Keeps a missing key apart from a key with an empty value: nullopt for the first, String(u"")
  // for the second. The checks of login.avatar depend on that difference.
  static std::optional<SettingValue> At(const settings::ValueMap& values, const std::u16string& key) {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }

  // Declared before legacy_, so that it is destroyed after it, the same order that Reset follows.
  std::unique_ptr<qvtest::TempEnvironment> env_;
  std::unique_ptr<legacyprofile::LegacyLayout> legacy_;
};

TEST_F(PreferenceConvertersTest, TheAccountReachesTheLoginSettings) {
  // The ID is read as a signed 32-bit decimal and then widened to 64 bits. "-5" becomes 2^64 - 5 =
  // 18446744073709551611, "3000000000" stops at 2147483647, "id42" has no leading digits and gives
  // 0, and the blanks around " 42 " do no harm. The value names are matched in any letter case, as
  // "qvUSS" and "USERID" show.
  const struct {
    std::vector<std::pair<std::u16string, std::u16string>> values;
    std::optional<uint64_t> user_id;
  } cases[] = {
      {{{u"username", u"Ann"}, {u"UserID", u"-5"}, {u"qvUSS", u"cookie-1"}}, 18446744073709551611ull},
      {{{u"UserName", u"Ann"}, {u"USERID", u"3000000000"}, {u"QVUSS", u"cookie-1"}, {u"Other", u"x"}}, 2147483647},
      {{{u"UserName", u"Ann"}, {u"UserID", u"id42"}, {u"QVUSS", u"cookie-1"}}, 0},
      {{{u"UserName", u"Ann"}, {u"UserID", u" 42 "}, {u"QVUSS", u"cookie-1"}}, 42},
  };
  for (const auto& c : cases) {
    Reset();
    WriteBrowserFile(true);
    ASSERT_TRUE(legacyprofile::WriteLoginInfo(c.values));
    EXPECT_EQ(Run(u"logininfo"), 1);
    const auto common = Common();
    EXPECT_EQ(At(common, u"login.username"), SettingValue::String(u"Ann"));
    EXPECT_EQ(At(common, u"login.displayname"), SettingValue::String(u"Ann"));
    EXPECT_EQ(At(common, u"login.qvuss"), SettingValue::String(u"cookie-1"));
    EXPECT_EQ(At(common, u"login.userid"), SettingValue::UInt64(*c.user_id)) << *c.user_id;
    // The empty avatar and the cleared first-login flag are fixed values; no account value
    // supplies them.
    EXPECT_EQ(At(common, u"login.avatar"), SettingValue::String(u""));
    EXPECT_EQ(At(common, u"login.is_first_login"), SettingValue::Bool(false));
    EXPECT_EQ(At(common, u"Other"), std::nullopt);
  }
}

// The three steps share one environment without a Reset, so the first two must leave no login
// settings behind, or the checks of the last step would find them.
TEST_F(PreferenceConvertersTest, LoginSettingsNeedAnAutoLoginUser) {
  // No browser-wide file in the source: nothing at all.
  EXPECT_EQ(Run(u"logininfo"), -1);
  // No auto-login user: the account values are not taken over.
  WriteBrowserFile(false);
  ASSERT_TRUE(legacyprofile::WriteLoginInfo({{u"UserName", u"Ann"}, {u"QVUSS", u"cookie-1"}}));
  // Having no auto-login user is not an error: the conversion reports success and leaves the login
  // settings alone, even the fixed ones such as login.avatar.
  EXPECT_EQ(Run(u"logininfo"), 1);
  EXPECT_EQ(At(Common(), u"login.username"), std::nullopt);
  EXPECT_EQ(At(Common(), u"login.avatar"), std::nullopt);
  // An auto-login user but no account values: only the two fixed settings.
  WriteBrowserFile(true);
  // Replaces the account written above, so that "Ann" is no longer there to be taken over.
  ASSERT_TRUE(legacyprofile::WriteLoginInfo({}));
  EXPECT_EQ(Run(u"logininfo"), 1);
  const auto common = Common();
  EXPECT_EQ(At(common, u"login.username"), std::nullopt);
  EXPECT_EQ(At(common, u"login.avatar"), SettingValue::String(u""));
  EXPECT_EQ(At(common, u"login.is_first_login"), SettingValue::Bool(false));
}

TEST_F(PreferenceConvertersTest, PreferencesBecomeUserSettings) {
  using P = std::vector<LegacyPreference>;
  using S = std::vector<std::pair<std::u16string, std::optional<SettingValue>>>;
  // Preference names match in any letter case, and a switch is on just for the text "true" in any
  // case, so "1" counts as off. pd.adblock_level is the number of ad filters switched on. The four
  // tabMethod cases fit 1 minus the absolute value: 0 gives 1, 1 and -1 give 0, -2 gives -1.
  // pd.download_auto_save is the reverse of Pref_Download_Use_Last_dir.
  const struct {
    const char* name;
    P prefs;
    // Just the keys listed are compared; a further setting written by the same run goes unnoticed.
    S expected;  // nullopt: not written
  } cases[] = {
      {"startMethod 3 becomes 1; a home page with both marks is the settings page",
       {{u"startMethod", u"3"}, {u"homePage", u"zivizedir://option/tabpage"}},
       {{u"pd.startup_show_type", SettingValue::Int32(1)},
        {u"pd.startup_show_url", SettingValue::String(u"zivizedir://settings/")}}},
      {"startMethod 2 stays; the new-tab page moves",
       {{u"STARTMETHOD", u"2"}, {u"homePage", u"zivizedir://tabpage/"}},
       {{u"pd.startup_show_type", SettingValue::Int32(2)},
        {u"pd.startup_show_url", SettingValue::String(u"zivizedir://newtab/")}}},
      {"other home pages stay as they are",
       {{u"startMethod", u"x"}, {u"homePage", u"https://Option.example/"}},
       {{u"pd.startup_show_type", SettingValue::Int32(0)},
        {u"pd.startup_show_url", SettingValue::String(u"https://Option.example/")}}},
      {"no startMethod, no startup settings",
       {{u"homePage", u"https://h.example/"}},
       {{u"pd.startup_show_type", std::nullopt}, {u"pd.startup_show_url", std::nullopt}}},
      {"switches",
       {{u"Pref_Name_Set_Default_Browser", u"TRUE"},
        {u"Pref_FavoBar_State", u"true"},
        {u"Pref_HomeBtn_State", u"1"},
        {u"isShowTabCloseTip", u"0"},
        {u"isSavePassword", u"false"}},
       {{u"pd.check_default", SettingValue::Bool(true)},
        {u"pd.show_bookmark_bar", SettingValue::Bool(true)},
        {u"pd.show_home_button", SettingValue::Bool(false)},
        {u"pd.quit_check_tabs", SettingValue::Bool(false)},
        {u"pd.save_form_prompt", SettingValue::Bool(false)}}},
      {"both ad filters",
       {{u"isOpenPopIntercept", u"true"}, {u"isOpenAdvertFilter", u"True"}},
       {{u"pd.adblock_level", SettingValue::Int32(2)}}},
      {"one ad filter",
       {{u"isOpenPopIntercept", u"false"}, {u"isOpenAdvertFilter", u"true"}},
       {{u"pd.adblock_level", SettingValue::Int32(1)}}},
      {"no ad filter", {{u"isOpenPopIntercept", u"false"}}, {{u"pd.adblock_level", SettingValue::Int32(0)}}},
      {"tabMethod 0", {{u"tabMethod", u"0"}}, {{u"pd.click_url_behavior", SettingValue::Int32(1)}}},
      {"tabMethod 1", {{u"tabMethod", u"1"}}, {{u"pd.click_url_behavior", SettingValue::Int32(0)}}},
      {"tabMethod -1", {{u"tabMethod", u"-1"}}, {{u"pd.click_url_behavior", SettingValue::Int32(0)}}},
      {"tabMethod -2", {{u"tabMethod", u"-2"}}, {{u"pd.click_url_behavior", SettingValue::Int32(-1)}}},
      {"known search engine",
       {{u"defaultSearchEngine", u"WWW.Bing.com"}},
       {{u"pd.search_engine", SettingValue::Int32(2)}}},
      {"unknown search engine", {{u"defaultSearchEngine", u"search.example"}}, {{u"pd.search_engine", std::nullopt}}},
      {"a fixed download folder",
       {{u"Pref_Download_Use_Last_dir", u"FALSE"}, {u"Pref_Download_Special_dir", u"D:\\Loads"}},
       {{u"pd.download_auto_save", SettingValue::Bool(true)},
        {u"pd.download_save_path", SettingValue::String(u"D:\\Loads")}}},
  };
  for (const auto& c : cases) {
    Reset();
    WriteBrowserFile(true);
    ASSERT_TRUE(legacyprofile::WriteLoginInfo({{u"UserID", u"77"}}));
    // The folder must be encoded from the same ID as in the login info, since that is how the
    // converter finds the user's file.
    WriteUserFile(legacyprofile::EncodeUserFolderName(u"77"), c.prefs);
    EXPECT_EQ(Run(u"userpref"), 1) << c.name;
    const auto user = User();
    for (const auto& [key, value] : c.expected) {
      EXPECT_EQ(At(user, key), value) << c.name << ": " << text::ToUtf8(key);
      // Every value set is marked as the user's own.
      if (value) {
        EXPECT_EQ(At(user, key + u".m"), SettingValue::Bool(true)) << c.name << ": " << text::ToUtf8(key);
      }
    }
  }
}

TEST_F(PreferenceConvertersTest, TheUserFileWinsAndTheFolderHistoryKeepsFive) {
  // Both values contradict those of the user file below, so the result shows which file was used:
  // startMethod would give 2 from here and gives 0 from the user file.
  WriteBrowserFile(true, {{u"startMethod", u"2"}, {u"Pref_Download_Use_Last_dir", u"false"}});
  ASSERT_TRUE(legacyprofile::WriteLoginInfo({{u"UserID", u"77"}}));
  WriteUserFile(legacyprofile::EncodeUserFolderName(u"77"),
                {{u"startMethod", u"0"},
                 {u"Pref_Download_Use_Last_dir", u"true"},
                 {u"Pref_Download_Dir_list", u"[\"a\",\"b\",\"c\\\\d\",\"e\",\"f\",\"g\",\"h\"]"}});
  ASSERT_EQ(Run(u"userpref"), 1);
  const auto user = User();
  EXPECT_EQ(At(user, u"pd.startup_show_type"), SettingValue::Int32(0));
  EXPECT_EQ(At(user, u"pd.download_auto_save"), SettingValue::Bool(false));
  // Seven names are listed and the first five kept, joined with "|". The doubled backslash in the
  // list becomes a single one, giving c\d. The history goes to the common settings, although the
  // preference comes from the user's file.
  EXPECT_EQ(At(Common(), u"dl.path_history"), SettingValue::String(u"a|b|c\\d|e|f"));
}

TEST_F(PreferenceConvertersTest, AUserFileThatIsNoXmlConvertsNothing) {
  // A damaged user file must not let the browser-wide preferences through
  // as if the user had none of their own.
  const std::string damaged[] = {"abc", std::string("\x8f\x13\xe2\x01\x7f\xc3\x28", 7), "<Prefs><I k=\"a\""};
  for (const auto& bytes : damaged) {
    Reset();
    // Serves as a marker: if the browser-wide preferences got through, pd.startup_show_type would
    // be 2 instead of missing.
    WriteBrowserFile(true, {{u"startMethod", u"2"}});
    ASSERT_TRUE(legacyprofile::WriteLoginInfo({{u"UserID", u"77"}}));
    const std::u16string folder = legacy_->UserDataFolder() + u"\\" + legacyprofile::EncodeUserFolderName(u"77");
    ASSERT_TRUE(platform::CreateDirectories(folder));
    // Written as raw bytes, because WriteUserFile takes preferences and not arbitrary file
    // content.
    ASSERT_TRUE(platform::WriteWholeFile(folder + u"\\userpref_v2", bytes));
    EXPECT_EQ(Run(u"userpref"), -1) << bytes;
    EXPECT_FALSE(At(User(), u"pd.startup_show_type")) << bytes;
  }
  // The browser-wide file damaged the same way: no browser preferences.
  Reset();
  ASSERT_TRUE(platform::CreateDirectories(SysData()));
  ASSERT_TRUE(platform::WriteWholeFile(SysData() + u"\\browserpref_v2", "abc"));
  // -1 and not -2, so a converter of this type does exist and it was the damaged file that stopped
  // it.
  EXPECT_EQ(Run(u"browserpref"), -1);
}

TEST_F(PreferenceConvertersTest, WithoutAnAutoLoginUserTheDefaultUsersFolderIsRead) {
  WriteBrowserFile(false);
  ASSERT_TRUE(legacyprofile::WriteLoginInfo({{u"UserID", u"77"}}));
  const std::u16string account = platform::GetCurrentUserName();
  // The name is the prefix followed by the hexadecimal digits of the account name's UTF-16LE
  // bytes; an account called "ab" would add 61006200.
  const std::u16string folder = kDefaultUserPrefix + text::BytesToHex16(text::ToUtf16LeBytes(account));
  EXPECT_EQ(CUserPreferenceConverter::LegacyUserFolderName(), folder);
  WriteUserFile(legacyprofile::EncodeUserFolderName(u"77"), {{u"startMethod", u"2"}});
  EXPECT_EQ(Run(u"userpref"), -1);  // the account's folder is not the one read
  // Built with the profile writer's own encoding instead of `folder`, so a successful run shows
  // that both lead to the same place. The value 1 differs from the 2 in the folder of user 77 and
  // tells which file was read.
  WriteUserFile(kDefaultUserPrefix + legacyprofile::EncodeUserFolderName(account), {{u"startMethod", u"1"}});
  EXPECT_EQ(Run(u"userpref"), 1);
  EXPECT_EQ(At(User(), u"pd.startup_show_type"), SettingValue::Int32(1));
}

// The two converters and another writer of the common settings run at the
// same time, as convertall runs them: every value of each reaches the files.
TEST_F(PreferenceConvertersTest, ConcurrentConversionsKeepEachOthersValues) {
  // How the threads interleave changes from run to run, so the race gets eight chances, each on a
  // new profile.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    Reset();
    WriteBrowserFile(true, {{u"isSavePassword", u"true"}});
    ASSERT_TRUE(legacyprofile::WriteLoginInfo({{u"UserName", u"Ann"}, {u"UserID", u"77"}, {u"QVUSS", u"c"}}));
    WriteUserFile(
        legacyprofile::EncodeUserFolderName(u"77"),
        {{u"startMethod", u"2"}, {u"Pref_Download_Dir_list", u"[\"a\"]"}, {u"Pref_Download_Use_Last_dir", u"1"}});
    // SCOPED_TRACE works per thread, so a failure reported from inside one of these threads does
    // not show the round number.
    std::thread login([this] { EXPECT_EQ(Run(u"logininfo"), 1); });
    std::thread prefs([this] { EXPECT_EQ(Run(u"userpref"), 1); });
    // All three threads write to the common settings: the login values, the download folder
    // history and the keys below. A writer that saved an outdated copy of the whole store would
    // wipe out keys of the others.
    std::thread other([] {
      settings::ISetting* common = settings::GetCommonSettingObject();
      for (int i = 0; i < 20; ++i) common->SetInt32(u"other.counter", i);
      common->SetBool(u"trellum.bookmark_done", true);
    });
    // The files are read after all three joins, when no writer is left. A std::thread destroyed
    // while still joinable would end the process.
    login.join();
    prefs.join();
    other.join();
    const auto common = Common();
    EXPECT_EQ(At(common, u"login.username"), SettingValue::String(u"Ann"));
    EXPECT_EQ(At(common, u"login.is_first_login"), SettingValue::Bool(false));
    EXPECT_EQ(At(common, u"dl.path_history"), SettingValue::String(u"a"));
    EXPECT_EQ(At(common, u"trellum.bookmark_done"), SettingValue::Bool(true));
    // The loop writes 0 to 19 in order, so the last value has to be the one on disk.
    EXPECT_EQ(At(common, u"other.counter"), SettingValue::Int32(19));
    EXPECT_EQ(At(User(), u"pd.startup_show_type"), SettingValue::Int32(2));
    EXPECT_EQ(At(User(), u"pd.save_form_prompt"), SettingValue::Bool(true));
  }
}

TEST_F(PreferenceConvertersTest, TheAccountNeverReachesALogLine) {
  std::vector<std::u16string> lines;
  // The lines to be searched come from debug logging, so it is on before either converter runs.
  driver::SetDebugLog(true);
  platform::SetDebugLogSinkForTesting(
      [&](int, std::string_view, const std::u16string& line) { lines.push_back(line); });
  WriteBrowserFile(true);
  ASSERT_TRUE(legacyprofile::WriteLoginInfo(
      {{u"UserName", u"secret-name"}, {u"UserID", u"90210"}, {u"QVUSS", u"secret-cookie"}}));
  WriteUserFile(legacyprofile::EncodeUserFolderName(u"90210"), {{u"startMethod", u"2"}});
  ASSERT_EQ(Run(u"logininfo"), 1);
  ASSERT_EQ(Run(u"userpref"), 1);
  // Proves that the secrets really passed through the converters; without that, their absence from
  // the log would say nothing.
  ASSERT_EQ(At(Common(), u"login.qvuss"), SettingValue::String(u"secret-cookie"));
  for (const auto& line : lines) {
    for (const char16_t* secret : {u"secret-name", u"90210", u"secret-cookie"}) {
      EXPECT_EQ(line.find(secret), std::u16string::npos) << text::ToUtf8(line);
    }
  }
}

}  // namespace
