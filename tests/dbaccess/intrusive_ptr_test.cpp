/*
 * Checks that a pointer copied on several threads at once keeps a correct count and deletes its
 * object exactly once. Deaths are counted outside the object, because the counter is read after
 * the object is gone. The created operator is checked for the same counting.
 */
#include "dbaccess/intrusive_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dbaccess/db_sync_operator.h"

namespace {

struct Counted : vuzurur::EnableIntrusive<Counted> {
  explicit Counted(std::atomic<int>* counter) : deaths(counter) {}
  ~Counted() { ++*deaths; }
  std::atomic<int>* deaths;
};

TEST(IntrusivePtrTest, CopiesOnManyThreadsDeleteOnceAtTheLastRelease) {
  std::atomic<int> deaths{0};
  vuzurur::IntrusivePtr<Counted> p(new Counted(&deaths));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&p] {
      std::vector<vuzurur::IntrusivePtr<Counted>> copies;
      for (int i = 0; i < 20000; ++i) {
        copies.push_back(p);
        if (copies.size() > 50) copies.clear();
      }
    });
  }
  // The threads' copies are destroyed before join returns, so the count must be back to the one
  // reference held by p.
  for (auto& t : threads) t.join();
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(p->use_count(), 1);

  vuzurur::IntrusivePtr<Counted> moved = std::move(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(moved->use_count(), 1);
  moved = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(IntrusivePtrTest, CreatedOperatorHoldsOneReference) {
  vuzurur::DBSyncOperatorPtr op = vuzurur::CreateDBSyncOperator();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->use_count(), 1);
  vuzurur::DBSyncOperatorPtr copy = op;
  EXPECT_EQ(op->use_count(), 2);
}

}  // namespace
