// Saving under contention and under failure: whatever happens, the file holds
// either a complete earlier state or the latest one, and the latest reaches it.
#include <gtest/gtest.h>

// A file-size limit is the one portable way to make a real write fail part
// way, as a full disk does.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/predefine_setting.h"
#include "settings/setting_base.h"
#include "settings/setting_store.h"
#include "settings_test_util.h"
#include "support/file_size_limit.h"

namespace {

using settings::CPredefineSetting;
using settings::CSettingBase;
using settings::ISetting;
using settings::SettingValue;
using settings::ValueMap;
using settings_test::ReadValues;

// Gives each writer its own names, such as "t1.last", so the final value of a key depends only on
// the order of sets within one thread.
std::u16string Key(int thread, const std::string& name) {
  return text::FromAscii("t" + std::to_string(thread) + "." + name);
}

// Runs writers on a plain and a predefined object at once, with reads and observer changes in
// between, then checks that no set was lost from either file.
TEST(SettingSaveTest, ConcurrentSetsAllReachTheFile) {
  settings_test::SettingsFolder folder;
  auto common = std::make_shared<CSettingBase>();
  common->Open(folder.path().c_str(), u"custom_setting.db");
  auto user = std::make_shared<CPredefineSetting>();
  user->Open(folder.path().c_str(), u"user_setting.db");

  constexpr int kWriters = 4;
  constexpr int kRounds = 12;
  std::atomic<int> notified{0};
  settings::SettingObserverFunction counter([&](ISetting*, const std::u16string&) { ++notified; });
  // Only writer 0 sets this key, with the values 0 to 11 in turn. Each one is a change, so the
  // count must end at exactly 12.
  common->AddObserver(Key(0, "last").c_str(), &counter);

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        common->SetInt32(Key(t, "k" + std::to_string(r)).c_str(), r);
        common->SetInt32(Key(t, "last").c_str(), r);
        user->SetString(Key(t, "text").c_str(), text::FromAscii(std::to_string(r)).c_str(), 0);
      }
    });
  }
  // Readers and observer registrations meanwhile.
  threads.emplace_back([&] {
    // Listens to a key that writer 3 keeps setting, so the observer list changes while calls for
    // that key are being delivered.
    settings::SettingObserverFunction idle([](ISetting*, const std::u16string&) {});
    while (!stop) {
      int32_t v;
      std::u16string s;
      common->GetInt32(Key(1, "last").c_str(), &v);
      settings::ReadString(*user, Key(2, "text").c_str(), s);
      common->AddObserver(Key(3, "last").c_str(), &idle);
      common->RemoveObserver(Key(3, "last").c_str(), &idle);
      std::this_thread::yield();
    }
  });
  // Joins the writers only. The last thread loops until stop is set, so joining it here would
  // never return; setting stop afterwards also keeps the contention up until the writers finish.
  for (int t = 0; t < kWriters; ++t) threads[static_cast<size_t>(t)].join();
  stop = true;
  threads.back().join();

  ValueMap want;
  for (int t = 0; t < kWriters; ++t) {
    for (int r = 0; r < kRounds; ++r) want.emplace(Key(t, "k" + std::to_string(r)), SettingValue::Int32(r));
    want.emplace(Key(t, "last"), SettingValue::Int32(kRounds - 1));
  }
  // The file must match exactly: 4 writers with 12 numbered keys and one "last" key each make 52
  // entries.
  EXPECT_EQ(ReadValues(folder.File(u"custom_setting.db")), want);
  const ValueMap user_file = ReadValues(folder.File(u"user_setting.db"));
  for (int t = 0; t < kWriters; ++t) {
    EXPECT_EQ(user_file.at(Key(t, "text")), SettingValue::String(text::FromAscii(std::to_string(kRounds - 1))));
    EXPECT_EQ(user_file.at(Key(t, "text") + u".m"), SettingValue::Bool(true));
  }
  // Safe to read now that the threads have been joined: one call per round, none lost and none
  // doubled.
  EXPECT_EQ(notified, kRounds);
}

TEST(SettingSaveTest, OverlappingSavesNeverLeaveAnOlderStateLast) {
  settings_test::SettingsFolder folder;
  auto s = std::make_shared<CSettingBase>();
  s->Open(folder.path().c_str(), u"custom_setting.db");

  // The first save stalls inside its write until the second set has returned
  // (or a while has passed, as it must when saves wait for each other).
  std::promise<void> first_writing, second_done;
  std::shared_future<void> second_done_future = second_done.get_future().share();
  std::atomic<int> writes{0};
  // Replaces the step that writes the file, so the test can hold one save at a chosen point and
  // still write real data.
  s->store()->SetFileWriter([&](const std::u16string& path, std::string_view bytes) {
    // Only the first write stalls; later ones pass straight through. The counter is atomic because
    // the writes may come from two threads.
    if (writes++ == 0) {
      first_writing.set_value();
      // The limit on the wait matters: if the second set waits for this save, second_done is not
      // set until this write returns, and an open-ended wait would deadlock.
      second_done_future.wait_for(std::chrono::milliseconds(300));
    }
    return platform::WriteFileAtomic(path, bytes);
  });

  std::thread first([&] { s->SetInt32(u"a", 1); });
  // Makes sure the first save has reached its write before the second set starts; otherwise the
  // two might not overlap at all.
  first_writing.get_future().wait();
  ASSERT_TRUE(s->SetInt32(u"b", 2));
  second_done.set_value();
  first.join();

  // The stalled write carries the state with only "a". If it landed last, "b" would be missing
  // here.
  EXPECT_EQ(ReadValues(folder.File(u"custom_setting.db")),
            (ValueMap{{u"a", SettingValue::Int32(1)}, {u"b", SettingValue::Int32(2)}}));
}

TEST(SettingSaveTest, SaveFailingMidwayKeepsTheOldFileAndTheNextSaveWritesAll) {
  settings_test::SettingsFolder folder;
  auto s = std::make_shared<CSettingBase>();
  s->Open(folder.path().c_str(), u"custom_setting.db");
  ASSERT_TRUE(s->SetInt32(u"a", 1));
  const std::string before = qvtest::ReadFile(folder.NativeFile("custom_setting.db"));

  const std::u16string big(2000, u'x');
  {
    // The text takes 2000 * 2 = 4000 bytes in the file, far more than the 100 spare bytes allowed,
    // so the write starts but cannot finish. The block confines the limit, since the later save
    // has to succeed.
    qvtest::FileSizeLimit limit(before.size() + 100);
    // The result tells whether the value was taken into memory, not whether it reached the disk.
    EXPECT_TRUE(s->SetString(u"big", big.c_str(), 0));  // held in memory all the same
  }
  EXPECT_EQ(qvtest::ReadFile(folder.NativeFile("custom_setting.db")), before);
  // The one entry is the settings file itself, so the failed save has removed any partial file.
  EXPECT_EQ(platform::ListDirectory(folder.path()).size(), 1u);  // nothing left beside it

  // "big" is not set again: saving "b" writes the complete state, and so brings the earlier value
  // to disk as well.
  ASSERT_TRUE(s->SetInt32(u"b", 2));
  EXPECT_EQ(ReadValues(folder.File(u"custom_setting.db")),
            (ValueMap{{u"a", SettingValue::Int32(1)}, {u"b", SettingValue::Int32(2)}, {u"big", SettingValue::String(big)}}));
}

}  // namespace
