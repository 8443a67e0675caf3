// The setting manager, its folders and the functions the converters call.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "settings/setting_manager.h"
#include "settings_test_util.h"
#include "support/temp_environment.h"

namespace {

using settings::CSettingManager;
using settings::ISetting;
using settings::SettingValue;
using settings::ValueMap;
using settings_test::ReadValues;

// Expected file names are built from this path rather than asked of the manager, so a store opened
// in the wrong folder makes the checks fail.
std::u16string StoreRoot(const qvtest::TempEnvironment& env) { return env.AppData() + u"\\Qovaro\\QovaroBrowser"; }

TEST(SettingManagerTest, InitOpensFourObjectsInTheirFolders) {
  qvtest::TempEnvironment env;
  CSettingManager manager;
  // Init is not called here: constructing the manager is enough to open the stores, and the
  // per-user folder is then named "default".
  const std::u16string common = StoreRoot(env) + u"\\common\\settings";
  const std::u16string user = StoreRoot(env) + u"\\user_data\\default\\settings";

  // Predefined objects save when they open; plain ones with their first change.
  EXPECT_EQ(ReadValues(common + u"\\default_setting.db").size(), 87u);
  // The 29 defaults are each stored with an ".e" and an ".m" flag, which gives 29 * 3 = 87
  // entries.
  EXPECT_EQ(ReadValues(user + u"\\user_setting.db").size(), 87u);
  EXPECT_FALSE(platform::FileExists(common + u"\\custom_setting.db"));
  EXPECT_FALSE(platform::FileExists(user + u"\\custom_setting.db"));

  // A different key goes in through each of the four getters, so the file checks below show which
  // file each object writes.
  ASSERT_TRUE(manager.GetCustomSetting()->SetBool(u"trellum.bookmark_done", true));
  ASSERT_TRUE(manager.GetUserCustomSetting()->SetUInt64(u"login.userid", 9));
  ASSERT_TRUE(manager.GetDefaultSetting()->SetInt32(u"pd.adblock_level", 0));
  ASSERT_TRUE(manager.GetUserSetting()->SetInt32(u"pd.search_engine", 3));
  // Comparing the whole map also shows that a plain object adds no ".m" entry beside the key.
  EXPECT_EQ(ReadValues(common + u"\\custom_setting.db"),
            (ValueMap{{u"trellum.bookmark_done", SettingValue::Bool(true)}}));
  EXPECT_EQ(ReadValues(user + u"\\custom_setting.db"), (ValueMap{{u"login.userid", SettingValue::UInt64(9)}}));
  EXPECT_EQ(ReadValues(common + u"\\default_setting.db").at(u"pd.adblock_level"), SettingValue::Int32(0));
  // This key has no default, yet setting it through a predefined object still creates its ".m"
  // flag.
  EXPECT_EQ(ReadValues(user + u"\\user_setting.db").at(u"pd.search_engine.m"), SettingValue::Bool(true));

  bool flag = false;
  EXPECT_TRUE(manager.GetUserSetting()->GetEFlag(u"pd.check_default", &flag));
  EXPECT_FALSE(manager.GetUserCustomSetting()->GetEFlag(u"pd.check_default", &flag));
  EXPECT_FALSE(manager.Reserved2());
}

TEST(SettingManagerTest, AccountIdNamesTheUserFolder) {
  qvtest::TempEnvironment env;
  CSettingManager manager;
  // Kept so that the checks below can tell whether the manager has replaced the object.
  ISetting* const first_user = manager.GetUserSetting();

  manager.SwitchAccount(7);  // stored only; nothing is reopened
  EXPECT_EQ(manager.account_id(), 7);
  EXPECT_EQ(manager.GetUserSetting(), first_user);
  EXPECT_FALSE(platform::PathExists(StoreRoot(env) + u"\\user_data\\7"));

  // Unlike SwitchAccount, Init reopens the user store. The id becomes the folder name as signed
  // decimal text, so -42 gives user_data\-42 with a fresh set of defaults.
  manager.Init(-42);
  EXPECT_EQ(manager.account_id(), -42);
  EXPECT_EQ(ReadValues(StoreRoot(env) + u"\\user_data\\-42\\settings\\user_setting.db").size(), 87u);
  EXPECT_NE(manager.GetUserSetting(), first_user);
  // Pointers handed out before stay usable and keep their own file.
  ASSERT_TRUE(first_user->SetInt32(u"pd.search_engine", 1));
  EXPECT_EQ(ReadValues(StoreRoot(env) + u"\\user_data\\default\\settings\\user_setting.db").at(u"pd.search_engine"),
            SettingValue::Int32(1));
}

TEST(SettingManagerTest, DownloadPathHistoryKeepsTheFirstFivePaths) {
  qvtest::TempEnvironment env;
  CSettingManager manager;
  ISetting* common = manager.GetCustomSetting();
  struct Case {
    std::vector<std::u16string> paths;
    std::u16string stored;
  } cases[] = {
      {{u"C:\\1", u"C:\\2", u"C:\\3", u"C:\\4", u"C:\\5", u"C:\\6", u"C:\\7"}, u"C:\\1|C:\\2|C:\\3|C:\\4|C:\\5"},
      {{u"b", u"a"}, u"b|a"},
      {{u""}, u""},
      {{}, u""},
  };
  // The cases share one object, so "b|a" must replace the five joined paths of the case before it.
  for (const Case& c : cases) {
    ASSERT_TRUE(settings::SaveDownloadPathHistory(common, c.paths));
    // A starting text that no case expects tells a stored empty string apart from a read that
    // wrote nothing.
    std::u16string stored = u"unset";
    EXPECT_TRUE(settings::ReadString(*common, u"dl.path_history", stored));
    EXPECT_EQ(stored, c.stored);
  }
  EXPECT_FALSE(settings::SaveDownloadPathHistory(nullptr, {u"a"}));
}

TEST(SettingManagerTest, ProcessWideManagerIsCreatedOnceAndServesTheConverters) {
  // The manager outlives the test; so must the environment it opened.
  static qvtest::TempEnvironment env;

  std::vector<settings::ISettingManager*> seen(4);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of a vector sized beforehand, so no lock is needed;
  // the joins must come before the results are read.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = settings::GetSettingManager(); });
  for (auto& t : threads) t.join();
  settings::ISettingManager* manager = seen[0];
  ASSERT_NE(manager, nullptr);
  for (auto* m : seen) EXPECT_EQ(m, manager);

  EXPECT_EQ(settings::GetUserSettingObject(), manager->GetUserSetting());
  EXPECT_EQ(settings::GetCommonSettingObject(), manager->GetCustomSetting());
  // This overload takes no object; the file check below shows that it writes to the common custom
  // store.
  ASSERT_TRUE(settings::SaveDownloadPathHistory({u"C:\\a", u"C:\\b"}));
  EXPECT_EQ(ReadValues(StoreRoot(env) + u"\\common\\settings\\custom_setting.db"),
            (ValueMap{{u"dl.path_history", SettingValue::String(u"C:\\a|C:\\b")}}));
}

}  // namespace
