// History conversions that feed one store at the same time: the user-data
// folder itself, the default user's folder and a signed-in user whose name is
// not a number all write into the store of user 0. Whatever the order, every
// visit of every folder must land, and the store is reset once per run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/db_password.h"
#include "base/debug_log.h"
#include "base/thread_manager.h"
#include "converter/converters/conversion_run.h"
#include "converter/converters/converter_base.h"
#include "converter/driver/conversion_worker.h"
#include "converter/driver/convert_all.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/profile_copy.h"
#include "converter/driver/worker_threads.h"
#include "dbaccess/db_sync_operator.h"
#include "history/data_executer.h"
#include "history/history_handoff.h"
#include "legacy_profile_writer.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

constexpr int kVisitsPerFolder = 30;
constexpr int64_t kSecondsPerDay = 86400;

// A one-shot signal between threads.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // False when the gate stayed shut for a minute (the test then fails
  // rather than hangs).
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Which conversion the calling thread runs ('A', 'B' or 0).
thread_local char t_conversion = 0;

class HistorySharedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appdata_ = env_.AppData();
    const legacyprofile::LegacyLayout layout(appdata_);
    user_data_folder_ = layout.UserDataFolder();
    default_folder_ = layout.DefaultUserFolder(u"someone");
    named_folder_ = layout.SignedInUserFolder(u"alice");
    numeric_folder_ = layout.SignedInUserFolder(u"12345");
    const int64_t now = platform::NowUnixSeconds();
    for (const auto& [folder, tag] : {std::pair{user_data_folder_, "root"}, std::pair{default_folder_, "default"},
                                      std::pair{named_folder_, "alice"}, std::pair{numeric_folder_, "numeric"}}) {
      std::vector<legacyprofile::LegacyVisit> visits;
      for (int i = 0; i < kVisitsPerFolder; ++i) {
        const std::string n = std::to_string(i);
        visits.push_back({.id = text::FromAscii(n),
                          .url = text::FromAscii("https://host" + std::to_string(i % 7) + ".example/" + tag + "/" + n),
                          .title = text::FromAscii(std::string(tag) + " " + n),
                          .access_time = now - (i % 19) * kSecondsPerDay - i,
                          .domain = {},
                          .favicon = {}});
      }
      // One page every folder visited at the same time: its row counts all.
      visits.push_back({.id = u"shared", .url = u"https://shared.example/", .title = u"Shared",
                        .access_time = now - 3600, .domain = {}, .favicon = {}});
      ASSERT_TRUE(legacyprofile::WriteLegacyHistory(folder, visits));
    }
    store0_ = appdata_ + u"\\Qovaro\\QovaroBrowser\\user_data\\default\\histroy\\history.db";
    store_numeric_ = appdata_ + u"\\Qovaro\\QovaroBrowser\\user_data\\12345\\histroy\\history.db";
    driver::SetDebugLog(true);
    platform::SetDebugLogSinkForTesting([this](int level, std::string_view, const std::u16string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (level >= driver::kLevelFailure) failures_.push_back(text::ToUtf8(line));
    });
  }

  void TearDown() override {
    History::SetBatchHookForTesting(nullptr);
    platform::SetDebugLogSinkForTesting(nullptr);
    driver::SetDebugLog(false);
    verifiers_.clear();
    std::promise<void> done;
    base::ThreadManager::Instance().PostTask(base::ThreadManager::kFileThread, [&] {
      History::CDataExecuter::Instance().UnInit_FileThread();
      done.set_value();
    });
    done.get_future().wait_for(std::chrono::seconds(30));
  }

  static int Convert(const std::u16string& source, const std::u16string& user) {
    const auto converter = CreateConverter(u"history");
    if (!converter || converter->parse(source, user) == 0) return 0;
    return converter->convert(source, user);
  }

  // The urls of a store and their hit counts; a connection per store stays
  // open across runs (keying an encrypted database is slow).
  std::multiset<std::pair<std::string, int64_t>> Read(const std::u16string& path) {
    auto& db = verifiers_[path];
    if (!db) {
      std::string password;
      if (!base::GetDBPassword(path, password)) return {};
      db = vuzurur::CreateDBSyncOperator();
      if (!db->Open(path, password, 10000)) return {};
    }
    std::multiset<std::pair<std::string, int64_t>> rows;
    const auto reader = db->ExecuteReader(u"SELECT url, hitcount FROM history;");
    if (!reader) return {};
    while (reader->Read()) rows.emplace(reader->GetString(0), reader->GetInt64(1));
    return rows;
  }

  // What a store must hold after one run over the folders of `tags`.
  static std::multiset<std::pair<std::string, int64_t>> Expected(std::initializer_list<const char*> tags) {
    std::multiset<std::pair<std::string, int64_t>> rows;
    for (const char* tag : tags) {
      for (int i = 0; i < kVisitsPerFolder; ++i) {
        rows.emplace("https://host" + std::to_string(i % 7) + ".example/" + tag + "/" + std::to_string(i), 1);
      }
    }
    rows.emplace("https://shared.example", static_cast<int64_t>(tags.size()));
    return rows;
  }

  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
  }

  qvtest::TempEnvironment env_;
  std::u16string appdata_, user_data_folder_, default_folder_, named_folder_, numeric_folder_;
  std::u16string store0_, store_numeric_;
  std::map<std::u16string, vuzurur::DBSyncOperatorPtr> verifiers_;
  std::mutex mutex_;
  std::vector<std::string> failures_;  // guarded by mutex_
};

// Two conversions of user 0 in one run, forced into each order the executer
// can give them: one whole before the other, either way round, and the
// second arriving while the first is inside its unit (table reset, no visit
// written yet).
TEST_F(HistorySharedStoreTest, BothUserZeroConversionsLandWhateverTheirOrder) {
  enum class Order { kAThenB, kBThenA, kBArrivesInsideA };
  for (const Order order : {Order::kAThenB, Order::kBThenA, Order::kBArrivesInsideA}) {
    SCOPED_TRACE(static_cast<int>(order));
    // A stale row of an earlier run, that this run's reset must remove.
    {
      BeginConversionRun();
      ASSERT_EQ(Convert(numeric_folder_, u"default"), 1);
    }
    ASSERT_EQ(Read(store0_), Expected({"numeric"}));

    BeginConversionRun();
    Gate a_committed, b_committed, a_inside, b_reserving;
    const std::u16string store = base::NormalizeDbPath(store0_);
    History::SetBatchHookForTesting([&](History::BatchStage stage, const std::u16string& path) {
      if (base::NormalizeDbPath(path) != store) return;
      const char me = t_conversion;
      switch (order) {
        case Order::kAThenB:
        case Order::kBThenA: {
          const char first = order == Order::kAThenB ? 'A' : 'B';
          if (stage == History::BatchStage::kReserving && me != first) {
            (first == 'A' ? a_committed : b_committed).Wait();
          }
          if (stage == History::BatchStage::kCommitted) (me == 'A' ? a_committed : b_committed).Open();
          break;
        }
        case Order::kBArrivesInsideA:
          if (me == 'A' && stage == History::BatchStage::kTableReady) {
            a_inside.Open();
            b_reserving.Wait();
          }
          if (me == 'B' && stage == History::BatchStage::kReserving) {
            a_inside.Wait();
            b_reserving.Open();
          }
          break;
      }
    });
    auto a = std::async(std::launch::async, [&] {
      t_conversion = 'A';
      return Convert(user_data_folder_, u"");
    });
    auto b = std::async(std::launch::async, [&] {
      t_conversion = 'B';
      return Convert(default_folder_, u"default");
    });
    EXPECT_EQ(a.get(), 1);
    EXPECT_EQ(b.get(), 1);
    History::SetBatchHookForTesting(nullptr);
    EXPECT_EQ(Read(store0_), Expected({"root", "default"}));
  }
  EXPECT_TRUE(Failures().empty()) << Failures().front();
}

// convertall, in process, many times over on one profile: the user-data
// folder, the default user, a signed-in user with a name and one with a
// number. Each run must leave every visit in the store its user id names.
TEST_F(HistorySharedStoreTest, EveryRunOfConvertAllLeavesEveryVisitInItsStore) {
  driver::ProfileCopyHooks hooks;
  hooks.start_program = [](const std::u16string&, const std::u16string&) { return true; };
  driver::SetProfileCopyHooksForTesting(hooks);
  const auto user0 = Expected({"root", "default", "alice"});
  const auto numeric = Expected({"numeric"});
  constexpr int kRuns = 50;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(driver::ConvertAll(), 1);
    ASSERT_TRUE(driver::WorkerThreads().WaitAll(std::chrono::seconds(60)));
    ASSERT_EQ(Read(store0_), user0);
    ASSERT_EQ(Read(store_numeric_), numeric);
    ASSERT_TRUE(Failures().empty()) << Failures().front();
  }
  driver::SetProfileCopyHooksForTesting({});
}

}  // namespace
