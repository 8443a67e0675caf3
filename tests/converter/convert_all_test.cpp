/*
 * Checks how a full conversion is planned, started and grouped, without converting anything.
 * PlanConvertAll lists system data first and then six types for each user folder, ConvertAll
 * starts threads for that list and one for the profile, and GroupConversions puts conversions that
 * must not overlap into one worker. The fixture replaces the converter factory and the program
 * start with stubs, which are global and so are reset after each test. The grouping test works on
 * path names alone and needs no fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "converter/driver/conversion_worker.h"
#include "converter/driver/convert_all.h"
#include "converter/driver/profile_copy.h"
#include "converter/driver/worker_threads.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The order matters: the plan is compared with this list position by position.
const std::vector<std::u16string> kUserTypes = {u"history", u"bookmark", u"autofill",
                                                u"autologin", u"adblock",  u"topsites"};

class ConvertAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appdata_ = env_.AppData();
    // The null converter lets a worker thread start and end without touching data, so threads can
    // be counted safely in the temporary environment.
    user_data_ = appdata_ + u"\\qovaro\\browser\\UserData";
    // No real conversion or program start: only what is started counts here.
    driver::SetConverterFactoryForTesting([](const std::u16string&) { return nullptr; });
    driver::ProfileCopyHooks hooks;
    // Reports success without starting a program, so the profile's thread can finish as well.
    hooks.start_program = [](const std::u16string&, const std::u16string&) { return true; };
    driver::SetProfileCopyHooksForTesting(hooks);
  }
  void TearDown() override {
    driver::SetConverterFactoryForTesting(nullptr);
    driver::SetProfileCopyHooksForTesting({});
  }

  // Legacy user folders: plain, hidden, system, and a
  // plain file that is no user.
  void MakeUserFolders() {
    ASSERT_TRUE(platform::CreateDirectories(user_data_ + u"\\610062006300"));
    ASSERT_TRUE(platform::CreateDirectories(user_data_ + u"\\62006200"));
    ASSERT_TRUE(platform::SetFileAttributes(user_data_ + u"\\62006200", platform::kAttrHidden));
    ASSERT_TRUE(platform::CreateDirectories(user_data_ + u"\\63006300"));
    // The system folder is left out of the plan, while the hidden one above is converted like a
    // plain folder.
    ASSERT_TRUE(platform::SetFileAttributes(user_data_ + u"\\63006300", platform::kAttrSystem));
    ASSERT_TRUE(platform::WriteWholeFile(user_data_ + u"\\64006400", "not a folder"));
  }

  qvtest::TempEnvironment env_;
  std::u16string appdata_;
  std::u16string user_data_;
};

TEST_F(ConvertAllTest, PlanStartsSystemDataFirstThenSixTypesPerUserFolder) {
  MakeUserFolders();
  const driver::ConvertAllPlan plan = driver::PlanConvertAll(appdata_);
  EXPECT_EQ(plan.profile_source, appdata_ + u"\\qovaro\\browser\\profile");
  EXPECT_EQ(plan.profile_target, appdata_ + u"\\qovaro\\qovarobrowser\\user_data\\default\\chrome_profile");

  const std::u16string sys = appdata_ + u"\\qovaro\\browser\\SysData";
  // Five system conversions plus six types for three folders make 23. The three are the user-data
  // folder itself, the plain one and the hidden one. The check has to stop the test on failure,
  // because the slices and the loop below index by these numbers.
  ASSERT_EQ(plan.conversions.size(), 5u + 6u * 3u);
  EXPECT_THAT(std::vector<driver::ConversionStart>(plan.conversions.begin(), plan.conversions.begin() + 5),
              ElementsAre(driver::ConversionStart{u"download", sys}, driver::ConversionStart{u"currenttab", sys},
                          driver::ConversionStart{u"logininfo", sys}, driver::ConversionStart{u"userpref", sys},
                          driver::ConversionStart{u"esq", sys + u"\\ExtApp"}));

  // Then each user folder with the six types in order; the user-data folder
  // itself first, the others in the file system's order.
  std::vector<std::u16string> folders;
  // Each step covers one folder's block of six, whose entries must all name the same source.
  for (size_t i = 5; i < plan.conversions.size(); i += 6) {
    for (size_t t = 0; t < 6; ++t) {
      EXPECT_EQ(plan.conversions[i + t].type, kUserTypes[t]);
      EXPECT_EQ(plan.conversions[i + t].source, plan.conversions[i].source);
    }
    folders.push_back(plan.conversions[i].source);
  }
  EXPECT_EQ(folders[0], user_data_);
  EXPECT_THAT(std::vector<std::u16string>(folders.begin() + 1, folders.end()),
              UnorderedElementsAre(user_data_ + u"\\610062006300", user_data_ + u"\\62006200"));
}

// The rows share one environment and add folders, so the row without folders has to come first.
// With none, the user-data folder still counts: 1 + 5 + 6 = 12 threads. Two folders raise that to
// 1 + 5 + 18 = 24.
TEST_F(ConvertAllTest, StartsOneThreadPerConversionAndOneForTheProfile) {
  const struct {
    int user_folders;
    size_t threads;
  } cases[] = {
      {0, 1 + 5 + 6},  // no legacy data at all
      {2, 1 + 5 + 6 * 3},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.user_folders; ++i) {
      ASSERT_TRUE(platform::CreateDirectories(user_data_ + u"\\6" + text::FromAscii(std::to_string(i)) + u"00"));
    }
    // The thread list is global, so leftovers from the row before would distort the count.
    ASSERT_EQ(driver::WorkerThreads().size(), 0u);
    EXPECT_EQ(driver::ConvertAll(), 1);
    EXPECT_EQ(driver::WorkerThreads().size(), c.threads) << c.user_folders;
    // Waiting empties the list for the next row and ends the threads before TearDown takes the
    // stubs away.
    EXPECT_TRUE(driver::WorkerThreads().WaitAll(std::chrono::seconds(10)));
  }
}

TEST_F(ConvertAllTest, EnumerationAppendsSubfoldersOnly) {
  MakeUserFolders();
  std::vector<std::u16string> list{u"first"};
  // The two trailing backslashes must not show up in the results, which carry a single separator.
  // Existing entries stay in front, and the folder itself is not added; a missing folder adds
  // nothing.
  driver::EnumerateUserFolders(user_data_ + u"\\\\", list);
  EXPECT_THAT(list, UnorderedElementsAre(u"first", user_data_ + u"\\610062006300", user_data_ + u"\\62006200"));
  EXPECT_EQ(list[0], u"first");

  std::vector<std::u16string> none;
  driver::EnumerateUserFolders(user_data_ + u"\\missing", none);
  EXPECT_TRUE(none.empty());
}

}  // namespace

// Folders that resolve to one user feed the same stores: one worker runs
// their conversions of a type one after the other, the current account's
// folder last; history is never grouped.
TEST(GroupConversionsTest, FoldersOfOneUserRunOneAfterTheOtherTheCurrentAccountLast) {
  const std::u16string user_data = u"C:\\AppData\\qovaro\\browser\\UserData";
  const std::u16string prefix = user_data + u"\\0A73B7929C9546628F097CEEACA6E079";
  const std::u16string me = prefix + u"6d006500";              // "me"
  const std::u16string old_name = prefix + u"6f006c006400";    // "old"
  const std::u16string alice = prefix + u"61006c00690063006500";  // "alice"
  const std::u16string abc = user_data + u"\\610062006300";    // signed-in "abc"
  driver::ConvertAllPlan plan;
  // The current account is listed first on purpose, so that finding it last below shows it was
  // moved.
  for (const auto& folder : {me, abc, old_name, alice}) {
    for (const char16_t* type : {u"history", u"bookmark"}) plan.conversions.push_back({type, folder});
  }
  const auto workers = driver::GroupConversions(plan, u"me");
  std::vector<std::vector<std::u16string>> bookmark_workers;
  size_t history_workers = 0;
  for (const auto& worker : workers) {
    // Stops the test on an empty worker, since front() is read next.
    ASSERT_FALSE(worker.empty());
    for (const auto& c : worker) EXPECT_EQ(c.type, worker.front().type);
    if (worker.front().type == u"history") {
      EXPECT_EQ(worker.size(), 1u);
      ++history_workers;
      continue;
    }
    std::vector<std::u16string> sources;
    for (const auto& c : worker) sources.push_back(c.source);
    bookmark_workers.push_back(sources);
  }
  EXPECT_EQ(history_workers, 4u);
  // Order counts within a worker but not between workers. Three folders share one worker and "abc"
  // has its own, so the eight conversions end up in 4 + 2 workers. alice runs before old_name
  // although the plan lists them the other way round.
  EXPECT_THAT(bookmark_workers, UnorderedElementsAre(ElementsAre(alice, old_name, me), ElementsAre(abc)));
}
