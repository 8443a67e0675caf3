/*
 * Prepares a history store for a test and shows its results from outside: tables are read over
 * connections of their own, and asynchronous work is turned into a wait. Both waits, for a task on
 * the file thread and for a query's callback, rest on a promise and give up after 30 seconds, so a
 * lost task fails the test instead of hanging it. The folder is made before the manager is
 * initialised, and on tear-down the manager is stopped before the file thread is drained.
 */
#include "history_test_support.h"

#include <chrono>
#include <future>
#include <memory>

#include "base/data_manager.h"
#include "base/db_password.h"
#include "base/thread_manager.h"
#include "dbaccess/db_sync_operator.h"
#include "history/data_adapter.h"
#include "history/history_table.h"
#include "platform/file_system.h"

namespace historytest {

using History::CHistoryDataAdapter;

void RunOnFileThread(std::function<void()> task) {
  // The task holds a share of the promise, so it can still set it when the wait below has timed
  // out and this function has returned.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  ASSERT_TRUE(base::ThreadManager::Instance().PostTask(base::ThreadManager::kFileThread, [task, done] {
    // A null task is allowed and makes the call a plain wait for what was queued before. Called on
    // the file thread itself, it would wait for a task that cannot start.
    if (task) task();
    done->set_value();
  }));
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

HistoryStoreTest::HistoryStoreTest() {
  // The browser keeps its history folder; the store itself makes no folders.
  const std::u16string primary = PrimaryPath();
  EXPECT_TRUE(platform::CreateDirectories(primary.substr(0, primary.find_last_of(u'\\'))));
  manager_ = History::CreateHistoryManager();
  manager_->AddRef();
  manager_->Init();
}

HistoryStoreTest::~HistoryStoreTest() {
  // The order matters: Uninit needs the manager alive, and the file thread must be finished before
  // `env_` goes, which is destroyed after this body.
  manager_->Uninit();
  manager_->Release();
  RunOnFileThread(nullptr);  // runs after the executer's shutdown that Uninit posted
  // The adapter is a singleton and outlives the test, so a secondary path left set would carry
  // over into the next one.
  CHistoryDataAdapter::Instance().SetSecondaryPathForTesting(std::nullopt);
}

std::u16string HistoryStoreTest::PrimaryPath() const {
  std::u16string path;
  EXPECT_TRUE(CHistoryDataAdapter::Instance().GetPrimaryPath(History::kBrowserModeNormal, path));
  return path;
}

std::u16string HistoryStoreTest::UserPath(uint64_t user_id) const {
  std::u16string path;
  EXPECT_TRUE(CHistoryDataAdapter::Instance().GetUserPath(History::kBrowserModeNormal, user_id, path));
  return path;
}

std::u16string HistoryStoreTest::UseSeparateSecondary() {
  const std::u16string path = UserPath(777);  // any other database will do
  EXPECT_TRUE(platform::CreateDirectories(path.substr(0, path.find_last_of(u'\\'))));
  EXPECT_TRUE(CreateTable(path));
  // Registered last, when the folder and the table are there for the manager to use.
  CHistoryDataAdapter::Instance().SetSecondaryPathForTesting(path);
  return path;
}

namespace {

// Opens a new connection with the password looked up for this path. Null means that there was no
// password or the open failed; callers turn it into nullopt or false.
vuzurur::DBSyncOperatorPtr OpenDb(const std::u16string& path) {
  std::string password;
  if (!base::GetDBPassword(path, password)) return nullptr;
  auto db = vuzurur::CreateDBSyncOperator();
  if (!db->Open(path, password, 5000)) return nullptr;
  return db;
}

}  // namespace

std::optional<std::vector<Row>> HistoryStoreTest::ReadRows(const std::u16string& path) {
  const auto db = OpenDb(path);
  if (!db) return std::nullopt;
  // The column order here fixes the indexes 0 to 7 below, so the two must change together. Sorting
  // by id lets tests compare rows by position.
  const auto reader =
      db->ExecuteReader(u"SELECT id, guid, url, accday, title, domain, acctime, hitcount FROM history ORDER BY id;");
  if (!reader) return std::nullopt;
  std::vector<Row> rows;
  while (reader->Read()) {
    Row r;
    r.id = reader->GetInt64(0);
    r.guid = reader->GetString16(1);
    r.url = reader->GetString16(2);
    r.accday = reader->GetInt64(3);
    r.title = reader->GetString16(4);
    r.domain = reader->GetString16(5);
    r.acctime = reader->GetInt64(6);
    r.hitcount = reader->GetInt64(7);
    rows.push_back(std::move(r));
  }
  return rows;
}

// Uses the store's own statement, so the table has the columns that the store expects.
bool HistoryStoreTest::CreateTable(const std::u16string& path) {
  const auto db = OpenDb(path);
  return db && db->Execute(History::statements::CreateTable().text);
}

bool HistoryStoreTest::TableExists(const std::u16string& path) {
  const auto db = OpenDb(path);
  return db && db->IsTableExist(u"history");
}

History::tagHistoryEntity HistoryStoreTest::Entity(std::u16string url, int64_t accday, int64_t acctime,
                                                   std::u16string title) const {
  History::tagHistoryEntity e;
  // A new guid for each call tells apart two visits that are otherwise equal.
  e.guid = History::NewGuidText();
  e.url = std::move(url);
  e.accday = accday;
  e.acctime = acctime;
  e.title = std::move(title);
  return e;
}

std::optional<std::vector<Visit>> WaitForDelivery(
    const std::function<base::HResult(History::HistoryResultCallback)>& start) {
  auto delivered = std::make_shared<std::promise<std::vector<Visit>>>();
  auto result = delivered->get_future();
  const base::HResult hr =
      start([delivered](base::HResult code, const std::vector<base::ComPtr<History::IHistoryEntity>>& list) {
        std::vector<Visit> visits;
        // An error code also fulfils the promise, with an empty list, so the waiting side goes on
        // at once.
        if (code == base::kOk) {
          for (const auto& e : list) {
            Visit v;
            e->GetUrl(v.url);
            e->GetTitle(v.title);
            e->GetAcctime(v.acctime);
            e->GetHitcount(v.hitcount);
            visits.push_back(std::move(v));
          }
        }
        delivered->set_value(std::move(visits));
      });
  // A refused query does not call back, so waiting for it would only use up the time limit.
  if (hr != base::kOk) return std::nullopt;
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace historytest
