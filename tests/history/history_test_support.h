// A history store in a throw-away environment, and ways to look at its
// databases directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_handoff.h"
#include "history/history_manager.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace historytest {

// One row of the table "history" as it is on disk.
struct Row {
  int64_t id = 0;
  std::u16string guid, url, title, domain;
  int64_t accday = 0, acctime = 0, hitcount = 0;
};

// What a query delivered, in delivery order.
struct Visit {
  std::u16string url, title;
  int64_t acctime = 0;
  int32_t hitcount = 0;
};

inline std::u16string Num(int64_t n) { return text::FromAscii(std::to_string(n)); }

// Runs `task` on the file thread and waits for it.
void RunOnFileThread(std::function<void()> task);

// A fresh environment with an initialised manager; on tear-down the file
// thread is drained and every database the store opened is closed.
class HistoryStoreTest : public ::testing::Test {
 protected:
  HistoryStoreTest();
  ~HistoryStoreTest() override;

  std::u16string PrimaryPath() const;
  std::u16string UserPath(uint64_t user_id) const;
  // A second database to stand for the secondary path; its table is created.
  std::u16string UseSeparateSecondary();

  // Every row of `path`'s history table, by id; nullopt when it cannot be read.
  static std::optional<std::vector<Row>> ReadRows(const std::u16string& path);
  static bool CreateTable(const std::u16string& path);
  static bool TableExists(const std::u16string& path);

  // Waits for the query `start` (called with a result callback) to deliver;
  // nullopt when it answered non-zero or nothing arrived.
  template <typename Start>
  std::optional<std::vector<Visit>> Collect(Start start);

  History::tagHistoryEntity Entity(std::u16string url, int64_t accday, int64_t acctime,
                                   std::u16string title = u"t") const;

  qvtest::TempEnvironment env_;
  History::IHistoryManager* manager_ = nullptr;  // one reference, held by the test
};

std::optional<std::vector<Visit>> WaitForDelivery(
    const std::function<base::HResult(History::HistoryResultCallback)>& start);

template <typename Start>
std::optional<std::vector<Visit>> HistoryStoreTest::Collect(Start start) {
  return WaitForDelivery(std::function<base::HResult(History::HistoryResultCallback)>(start));
}

}  // namespace historytest
