// Task numbers come from one counter of the whole process; this binary holds
// only this test, so it sees the first task the process makes.
#include <gtest/gtest.h>

#include <vector>

#include "bookmarks/sync/bookmark_sync_model.h"
#include "bookmarks/sync/fake_bookmark_model.h"
#include "bookmarks/sync/local_syncer.h"
#include "bookmarks/sync/store_fixture.h"

namespace qvtest {
namespace {

class TaskNumberTest : public StoreTest {};

TEST_F(TaskNumberTest, TheFirstTaskIsNumberOneAndNumbersKeepGrowingAcrossUsersAndModels) {
  std::vector<uint64_t> numbers;
  auto observe = [&](FakeBookmarkModel& m) {
    m.adapter().bookmark_sync_model().local_syncer().SetTaskObserver(
        [&](const Sync::CLocalSyncer::SyncTask& task, bool) { numbers.push_back(task.number); });
  };
  {
    FakeBookmarkModel m;
    observe(m);
    ASSERT_TRUE(m.Open(store()));
    m.AddUrl(m.root(), 0, u"a", u"http://a.example/");
    ASSERT_TRUE(m.SwitchUser(5, OtherPath("five.db")));
    m.AddUrl(m.root(), 0, u"b", u"http://b.example/");
  }
  FakeBookmarkModel second;
  observe(second);
  ASSERT_TRUE(second.Open(OtherPath("again.db")));
  second.AddUrl(second.root(), 0, u"c", u"http://c.example/");
  EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qvtest
