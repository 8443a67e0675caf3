/*
 * Exercises the writing side of the history store: visits go in through the manager, the batch
 * helper or the executer, and the outcome is read back from the database over a separate
 * connection. That connection sees committed data only, so the row counts also show when a
 * transaction has ended. Each test starts with a new manager and environment, and rows are read in
 * id order, so they can be checked by index. The last tests cover the account event that recreates
 * the table and the reference counts of registered observers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/data_manager.h"
#include "base/db_password.h"
#include "dbaccess/db_sync_operator.h"
#include "history/data_adapter.h"
#include "history/data_executer.h"
#include "history/history_table.h"
#include "history_test_support.h"
#include "platform/file_system.h"

namespace historytest {
namespace {

using History::kBrowserModeNormal;
using History::kNothingDone;

class HistoryManagerTest : public HistoryStoreTest {
 protected:
  // A failed read is recorded as a test failure before the list falls back to empty, so a test
  // that expects no rows cannot pass on an unreadable database.
  std::vector<Row> Rows(const std::u16string& path) {
    auto rows = ReadRows(path);
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<Row>{});
  }
  std::vector<Row> Rows() { return Rows(PrimaryPath()); }
  // With both flags false a visit neither opens nor closes a batch. ASSERT_EQ returns from this
  // helper only: the failure is recorded, but the calling test runs on.
  void Add(const History::tagHistoryEntity& e) {
    ASSERT_EQ(manager_->AddHistory(kBrowserModeNormal, e, false, false), base::kOk);
  }
};

// No visit has been added yet, so the table can only come from the Init call in the fixture's
// constructor.
TEST_F(HistoryManagerTest, InitCreatesTheTableInThePrimaryDatabase) { EXPECT_TRUE(TableExists(PrimaryPath())); }

TEST_F(HistoryManagerTest, SameAddressOnOneDayIsOneRowWithItsVisitsCounted) {
  // The first two visits share day 3 and fold into one row with hitcount 2. The third has the same
  // address but falls on day 4, so it starts a second row at 1.
  Add(Entity(u"http://a.example/page", 3, 1000, u"first"));
  const auto second = Entity(u"http://a.example/page/", 3, 2000, u"second");  // the slash does not count
  Add(second);
  Add(Entity(u"http://a.example/page", 4, 3000, u"next day"));

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // The later visit replaced the row: its guid, title and time, the old count plus one.
  EXPECT_EQ(rows[0].url, u"http://a.example/page");
  EXPECT_EQ(rows[0].accday, 3);
  EXPECT_EQ(rows[0].hitcount, 2);
  EXPECT_EQ(rows[0].title, u"second");
  EXPECT_EQ(rows[0].acctime, 2000);
  EXPECT_EQ(rows[0].guid, second.guid);
  EXPECT_EQ(rows[0].domain, u"a.example");
  EXPECT_EQ(rows[1].accday, 4);
  EXPECT_EQ(rows[1].hitcount, 1);
}

TEST_F(HistoryManagerTest, TextsFromPagesAreStoredExactlyAsGiven) {
  // Quotes, an injected statement, LIKE wildcards, a backslash and characters outside ASCII, the
  // last of them a surrogate pair in UTF-16, must all come back unchanged.
  const std::u16string titles[] = {
      u"Rock 'n' roll",
      u"x'); DROP TABLE history; --",
      u"100% _done_ \\ \"quoted\"",
      u"\u00e4\u4e2d\U0001F600",
  };
  // Besides being the visit time, t makes each address different through its x= parameter. All
  // visits fall on day 0, so equal addresses would fold into one row and the comparison by index
  // below would break.
  int64_t t = 1;
  for (const auto& title : titles) {
    Add(Entity(u"https://b.example/?q=it's&x=" + Num(t), 0, t, title));
    ++t;
  }
  Add(Entity(u"https://b.example/'quote'", 0, t, u"in url"));

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), std::size(titles) + 1);
  for (size_t i = 0; i < std::size(titles); ++i) EXPECT_EQ(rows[i].title, titles[i]);
  EXPECT_EQ(rows.back().url, u"https://b.example/'quote'");
}

TEST_F(HistoryManagerTest, AnAddressTheParserRejectsIsNotAdded) {
  EXPECT_EQ(manager_->AddHistory(kBrowserModeNormal, Entity(u"not a url", 0, 1), false, false), kNothingDone);
  EXPECT_EQ(manager_->AddHistory(kBrowserModeNormal, Entity(u"", 0, 1), false, false), kNothingDone);
  // The result codes alone would not reveal a row that was written in spite of the refusal, so the
  // table is read as well.
  EXPECT_TRUE(Rows().empty());
}

TEST_F(HistoryManagerTest, ABatchIsOneTransactionCommittedWithItsLastAdd) {
  // The third argument opens the batch and the fourth closes it. The middle visit passes neither
  // and joins the transaction already open.
  ASSERT_EQ(manager_->AddHistory(kBrowserModeNormal, Entity(u"http://c.example/1", 0, 1), true, false), base::kOk);
  ASSERT_EQ(manager_->AddHistory(kBrowserModeNormal, Entity(u"http://c.example/2", 0, 2), false, false), base::kOk);
  EXPECT_TRUE(Rows().empty());  // another connection sees nothing before the commit
  ASSERT_EQ(manager_->AddHistory(kBrowserModeNormal, Entity(u"http://c.example/3", 0, 3), false, true), base::kOk);
  EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(HistoryManagerTest, ABatchIsCommittedEvenWhenItsLastVisitIsRefused) {
  // The second and fourth addresses are refused, and the fourth ends the batch. The commit must
  // therefore not depend on the last visit being accepted: four visits less two refused leave two
  // rows.
  History::AddHistoryBatch(kBrowserModeNormal,
                           {Entity(u"http://c.example/1", 0, 1), Entity(u"no scheme", 0, 2),
                            Entity(u"http://c.example/3", 0, 3), Entity(u"www.example.com", 0, 4)},
                           0);
  EXPECT_EQ(Rows().size(), 2u);  // seen from another connection: committed
}

TEST_F(HistoryManagerTest, BatchesGoToTheSelectedUsersDatabase) {
  // Everything before the last backslash is taken as the folder. It is made here, and the table
  // after it, because the store makes no folders itself.
  const std::u16string user_path = UserPath(42);
  ASSERT_TRUE(platform::CreateDirectories(user_path.substr(0, user_path.find_last_of(u'\\'))));
  ASSERT_TRUE(CreateTable(user_path));

  // The last argument picks the database: 42 is that user's, 0 the primary one. An empty batch
  // also answers 0 and adds no row, as the count of one below confirms.
  EXPECT_EQ(History::AddHistoryBatch(kBrowserModeNormal, {Entity(u"http://u.example", 0, 1)}, 42), 0);
  EXPECT_EQ(History::AddHistoryBatch(kBrowserModeNormal, {Entity(u"http://d.example", 0, 1)}, 0), 0);
  EXPECT_EQ(History::AddHistoryBatch(kBrowserModeNormal, {}, 42), 0);

  const auto user_rows = Rows(user_path);
  ASSERT_EQ(user_rows.size(), 1u);
  EXPECT_EQ(user_rows[0].url, u"http://u.example");
  const auto default_rows = Rows();
  ASSERT_EQ(default_rows.size(), 1u);
  EXPECT_EQ(default_rows[0].url, u"http://d.example");
}

TEST_F(HistoryManagerTest, ABatchFromAnotherThreadWaitsForTheOpenOne) {
  // This thread's batch is open when another thread starts one on the same
  // database; neither may roll back or absorb the other.
  ASSERT_EQ(manager_->AddHistory(kBrowserModeNormal, Entity(u"http://a.example/1", 0, 1), true, false), base::kOk);
  std::thread other([this] {
    History::AddHistoryBatch(kBrowserModeNormal,
                             {Entity(u"http://b.example/1", 0, 1), Entity(u"http://b.example/2", 0, 2)}, 0);
  });
  // If the other thread is slower than this pause, the batches simply run one after the other and
  // the expected order stays the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the other batch try to begin
  ASSERT_EQ(manager_->AddHistory(kBrowserModeNormal, Entity(u"http://a.example/2", 0, 2), false, true), base::kOk);
  other.join();

  // Rows come back by id, so both a.example visits standing before both b.example ones shows that
  // the second batch wrote nothing until the first was finished.
  std::vector<std::u16string> urls;
  for (const auto& r : Rows()) urls.push_back(r.url);
  EXPECT_EQ(urls, (std::vector<std::u16string>{u"http://a.example/1", u"http://a.example/2", u"http://b.example/1",
                                               u"http://b.example/2"}));
}

TEST_F(HistoryManagerTest, AStoreThatDoesNotOpenIsNotKeptAndFailuresAreReported) {
  History::CDataExecuter& executer = History::CDataExecuter::Instance();
  const std::u16string path = UserPath(77);
  ASSERT_TRUE(platform::CreateDirectories(path.substr(0, path.find_last_of(u'\\'))));
  // The file is filled with other bytes rather than left out, since a missing file is simply
  // created, as the retry below shows.
  ASSERT_TRUE(platform::WriteWholeFile(path, std::string(4096, 'Z')));  // no database
  EXPECT_FALSE(executer.AsyncExecute(path, History::statements::CreateTable(), {}, false, false));

  // Once the file is usable the store opens it: the failed open was not kept.
  ASSERT_TRUE(platform::DeleteFile(path));
  EXPECT_TRUE(executer.AsyncExecute(path, History::statements::CreateTable(), {}, false, false));
  EXPECT_TRUE(TableExists(path));

  // The store is open by now, so this false comes from the failing statement and not from the
  // opening.
  EXPECT_FALSE(executer.AsyncExecute(path, {u"INSERT INTO missing VALUES(1);", {}}, {}, false, false));
  // A unit whose work fails is undone.
  EXPECT_FALSE(executer.RunTransaction(path, [](vuzurur::IDBSyncOperator& db) {
    return db.Execute(u"DROP TABLE history;") && db.Execute(u"INSERT INTO missing VALUES(1);");
  }));
  // The DROP had succeeded when the INSERT failed and the work returned false. The table is still
  // there only because the DROP was rolled back with the rest of the unit.
  EXPECT_TRUE(TableExists(path));
}

TEST_F(HistoryManagerTest, UpdateSetsTheNamedFieldsOfEveryRowOfTheAddress) {
  // One address on two days makes two rows. The third row, of another address, is the control that
  // must not change.
  Add(Entity(u"http://e.example", 1, 10, u"old"));
  Add(Entity(u"http://e.example", 2, 20, u"old"));
  Add(Entity(u"http://f.example", 1, 30, u"other"));

  // Day 0 matches neither stored row, and the address has a slash that the stored ones lack. Both
  // rows still change, so the day plays no part in the match and the address is compared in its
  // normalised form.
  auto update = Entity(u"http://e.example/", 0, 99, u"new 'title'");
  EXPECT_EQ(manager_->UpdateHistory(kBrowserModeNormal, update, History::kUpdateTitle), base::kOk);
  auto rows = Rows();
  EXPECT_EQ(rows[0].title, u"new 'title'");
  EXPECT_EQ(rows[1].title, u"new 'title'");
  // The update carries time 99, but without kUpdateAcctime it is ignored and the old 10 stays.
  EXPECT_EQ(rows[0].acctime, 10);
  EXPECT_EQ(rows[2].title, u"other");

  update.title = u"newer";
  EXPECT_EQ(manager_->UpdateHistory(kBrowserModeNormal, update, History::kUpdateTitle | History::kUpdateAcctime),
            base::kOk);
  rows = Rows();
  EXPECT_EQ(rows[0].title, u"newer");
  EXPECT_EQ(rows[0].acctime, 99);
  EXPECT_EQ(rows[2].acctime, 30);

  // A mask of 0 names no field to set, which is answered with kNothingDone instead of kOk.
  EXPECT_EQ(manager_->UpdateHistory(kBrowserModeNormal, update, 0), kNothingDone);
}

TEST_F(HistoryManagerTest, DeletionsRemoveExactlyTheirRows) {
  // One deletion and what must survive it. `run` is given the visits as they were added, because
  // their guids are generated anew for each case and cannot be written into the table.
  struct Case {
    const char* name;
    std::function<base::HResult(History::IHistoryManager&, const std::vector<History::tagHistoryEntity>&)> run;
    std::vector<std::u16string> left;  // urls left, by id
  };
  // The cases share four visits: a.example/x at time 100 on day 0 and at 200 on day 1,
  // b.example/it's at 300 on day 1, c.example/y at 400 on day 2. The range 200 to 300 includes
  // both ends, so it takes the second and third. The keyword with times 150 to 1000 takes
  // a.example at 200 but not at 100. Spaces around and inside the keyword texts do not prevent a
  // match.
  const std::vector<Case> cases = {
      {"url and day",
       [](auto& m, auto&) { return m.DeleteByUrlAndDay(kBrowserModeNormal, u"http://a.example/x", 1); },
       {u"http://a.example/x", u"http://b.example/it's", u"http://c.example/y"}},
      {"guid",
       [](auto& m, auto& added) { return m.DeleteByGuid(kBrowserModeNormal, added[3].guid); },
       {u"http://a.example/x", u"http://a.example/x", u"http://b.example/it's"}},
      {"keywords",
       [](auto& m, auto&) { return m.DeleteByKeywords(kBrowserModeNormal, u"  a.example   /x "); },
       {u"http://b.example/it's", u"http://c.example/y"}},
      {"keyword with apostrophe",
       [](auto& m, auto&) { return m.DeleteByKeywords(kBrowserModeNormal, u"it's"); },
       {u"http://a.example/x", u"http://a.example/x", u"http://c.example/y"}},
      {"time range",
       [](auto& m, auto&) { return m.DeleteByTimeRange(kBrowserModeNormal, 200, 300); },
       {u"http://a.example/x", u"http://c.example/y"}},
      {"keyword and time",
       [](auto& m, auto&) { return m.DeleteByKeywordAndTime(kBrowserModeNormal, u" a.exa mple ", 150, 1000); },
       {u"http://a.example/x", u"http://b.example/it's", u"http://c.example/y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases use one database, so rows left by the previous case have to go first. In the first
    // round the table is already empty, and the answer is still kOk.
    ASSERT_EQ(manager_->ClearHistory(kBrowserModeNormal), base::kOk);
    const std::vector<History::tagHistoryEntity> added = {
        Entity(u"http://a.example/x", 0, 100), Entity(u"http://a.example/x", 1, 200, u"X"),
        Entity(u"http://b.example/it's", 1, 300), Entity(u"http://c.example/y", 2, 400)};
    for (const auto& e : added) Add(e);
    EXPECT_EQ(c.run(*manager_, added), base::kOk);
    std::vector<std::u16string> left;
    for (const auto& r : Rows()) left.push_back(r.url);
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(HistoryManagerTest, DeletionsWithNothingToMatchOrAnEmptyRangeDoNothing) {
  Add(Entity(u"http://a.example", 0, 100));
  EXPECT_EQ(manager_->DeleteByKeywords(kBrowserModeNormal, u"   "), kNothingDone);
  // The range 0 to 1000 includes the stored visit at 100, so only the blank keyword keeps this
  // call from deleting it.
  EXPECT_EQ(manager_->DeleteByKeywordAndTime(kBrowserModeNormal, u"  ", 0, 1000), kNothingDone);
  EXPECT_EQ(manager_->DeleteByTimeRange(kBrowserModeNormal, 200, 100), base::kInvalidArg);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(HistoryManagerTest, ClearingAndDeletingReachTheSecondaryDatabaseToo) {
  const std::u16string secondary = UseSeparateSecondary();  // user 777's database
  // The same visits go into both databases, so the range 150 to 250 must remove the one at 200
  // from each and leave the one at 100.
  const std::vector<History::tagHistoryEntity> visits = {Entity(u"http://a.example", 0, 100),
                                                         Entity(u"http://b.example", 0, 200)};
  History::AddHistoryBatch(kBrowserModeNormal, visits, 0);
  History::AddHistoryBatch(kBrowserModeNormal, visits, 777);
  // Shows that user 777's batch went to the very file registered as the secondary path, on which
  // the counts below rest.
  ASSERT_EQ(Rows(secondary).size(), 2u);

  EXPECT_EQ(manager_->DeleteByTimeRange(kBrowserModeNormal, 150, 250), base::kOk);
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows(secondary).size(), 1u);
  EXPECT_EQ(manager_->ClearHistory(kBrowserModeNormal), base::kOk);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(Rows(secondary).empty());
}

TEST_F(HistoryManagerTest, AccountEventsRecreateTheTableUntilUninit) {
  const std::u16string primary = PrimaryPath();
  // Drops the table over a connection of its own, without the manager's knowledge. A failed ASSERT
  // leaves only the lambda, so the first use is followed by a fatal check that the table is gone.
  auto drop_table = [&] {
    std::string password;
    ASSERT_TRUE(base::GetDBPassword(primary, password));
    auto db = vuzurur::CreateDBSyncOperator();
    ASSERT_TRUE(db->Open(primary, password, 5000));
    ASSERT_TRUE(db->Execute(u"DROP TABLE history;"));
  };

  drop_table();
  ASSERT_FALSE(TableExists(primary));
  // No wait follows, so the test relies on the table being back when this call returns.
  base::DataManager::Instance().NotifyAccountEvent();
  EXPECT_TRUE(TableExists(primary));

  drop_table();
  // The fixture's destructor calls Uninit once more, so a second call has to be harmless.
  manager_->Uninit();
  // Waits for the work that Uninit posted to the file thread, so that the event arrives after the
  // shutdown is complete.
  RunOnFileThread(nullptr);
  base::DataManager::Instance().NotifyAccountEvent();
  EXPECT_FALSE(TableExists(primary));
}

// Lives on the stack, so Release only counts and deletes nothing, and `refs` can be read after
// each call. It starts at 1 for the test's own reference; a listed observer therefore stands at 2.
class CountingObserver final : public History::IHistoryObserver {
 public:
  base::HResult QueryInterface(const base::Guid&, void** out) override {
    *out = nullptr;
    return base::kNoInterface;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  uint32_t refs = 1;
};

TEST_F(HistoryManagerTest, ObserversAreListedOnceAndHeldWhileListed) {
  void* raw = nullptr;
  ASSERT_EQ(manager_->QueryInterface(History::kIHistoryObserverMgrId, &raw), base::kOk);
  base::ComPtr<History::IHistoryObserverMgr> observers(static_cast<History::IHistoryObserverMgr*>(raw));

  CountingObserver observer;
  EXPECT_EQ(observers->AddObserver(nullptr), kNothingDone);
  EXPECT_EQ(observers->AddObserver(&observer), base::kOk);
  EXPECT_EQ(observer.refs, 2u);
  // The second registration is refused and takes no further reference, so one removal is enough to
  // bring the count back to 1.
  EXPECT_EQ(observers->AddObserver(&observer), kNothingDone);
  EXPECT_EQ(observer.refs, 2u);
  EXPECT_EQ(observers->RemoveObserver(&observer), base::kOk);
  EXPECT_EQ(observer.refs, 1u);
  // Removing an observer that is no longer listed still answers kOk but must not release it again,
  // or the count would drop to 0.
  EXPECT_EQ(observers->RemoveObserver(&observer), base::kOk);
  EXPECT_EQ(observer.refs, 1u);
}

}  // namespace
}  // namespace historytest
