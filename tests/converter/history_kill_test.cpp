// The history conversion replaces a store's visits in one unit: a process
// ended at any moment, killed from outside or by the driver's own bounded
// wait running out mid-write, leaves the old visits or the complete new ones,
// never an empty or partial table.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "base/db_password.h"
#include "base/format.h"
#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

constexpr int64_t kVisits = 50000;
constexpr int64_t kDay = 86400;

enum class Ending { kKilled, kBoundRanOut };

void PrintTo(Ending e, std::ostream* os) { *os << (e == Ending::kKilled ? "killed" : "bound"); }

class HistoryKillTest : public ::testing::TestWithParam<Ending> {
 protected:
  void SetUp() override {
    const legacyprofile::LegacyLayout layout(env_.AppData());
    source_ = layout.DefaultUserFolder(u"someone");
    store_ = env_.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data\\default\\histroy\\history.db";
    ASSERT_TRUE(base::GetDBPassword(store_, password_));
    ASSERT_TRUE(platform::CreateDirectories(source_));
    // Two legacy histories, written once; every visit lies in the last 19
    // days, so all of a set are kept.
    for (const char tag : {'a', 'b'}) {
      const std::u16string folder = env_.AppData() + u"\\sets\\" + std::u16string(1, static_cast<char16_t>(tag));
      ASSERT_TRUE(legacyprofile::WriteGeneratedHistory(
          folder, {kVisits, platform::NowUnixSeconds(), 19 * kDay, static_cast<uint32_t>(tag), std::string(1, tag)}));
    }
  }

  bool WriteSet(char tag) {
    return platform::CopyFileTo(env_.AppData() + u"\\sets\\" + std::u16string(1, static_cast<char16_t>(tag)) +
                                    u"\\history.db",
                                source_ + u"\\history.db", true);
  }

  // The conversion, ended after `delay` (killed, or its own bound).
  std::unique_ptr<platform::ChildProcess> Start(std::chrono::microseconds bound) {
    const std::vector<std::u16string> args{u"--action=convert", u"--type=history", u"--source=" + source_};
    if (GetParam() == Ending::kKilled) {
      return platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH), args);
    }
    std::vector<std::u16string> bounded{text::FromAscii(std::to_string(bound.count() / 1000))};
    bounded.insert(bounded.end(), args.begin(), args.end());
    return platform::ChildProcess::Start(text::FromUtf8(QV_BOUNDED_CONVERTER_PATH), bounded);
  }

  // Visits in the store (hits summed): of the set 'a', of the set 'b', in
  // all. -1s when the store cannot be read.
  std::array<int64_t, 3> Visits() {
    const auto rows = convtest::ReadRows(
        store_,
        u"SELECT CAST(total(CASE WHEN url LIKE '%/a/%' THEN hitcount END) AS INTEGER), "
        u"CAST(total(CASE WHEN url LIKE '%/b/%' THEN hitcount END) AS INTEGER), "
        u"CAST(total(hitcount) AS INTEGER) FROM history;",
        3, password_);
    std::array<int64_t, 3> n{-1, -1, -1};
    if (!rows || rows->size() != 1) return n;
    for (size_t i = 0; i < 3; ++i) {
      if (!text::ParseInt64((*rows)[0][i], n[i])) n[i] = -1;
    }
    return n;
  }

  qvtest::TempEnvironment env_;
  std::u16string source_, store_;
  std::string password_;
};

TEST_P(HistoryKillTest, AnEndedConversionLeavesTheOldVisitsOrTheNewOnesWhole) {
  // A complete first conversion, timed: the endings below fall within its span.
  ASSERT_TRUE(WriteSet('a'));
  const auto start = std::chrono::steady_clock::now();
  auto first = platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH),
                                             {u"--action=convert", u"--type=history", u"--source=" + source_});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->Wait(), 1);
  const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(Visits(), (std::array<int64_t, 3>{kVisits, 0, kVisits}));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> delay_us(0, full_run.count() * 3 / 2);

  char current = 'a';
  int mid_write = 0;
  int replaced = 0;
  for (int round = 0; round < 30 && (mid_write < 2 || replaced < 1); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const char next = current == 'a' ? 'b' : 'a';
    ASSERT_TRUE(WriteSet(next));
    const std::chrono::microseconds delay(delay_us(random));
    auto child = Start(delay);
    ASSERT_TRUE(child);
    if (GetParam() == Ending::kKilled) {
      std::this_thread::sleep_for(delay);
      child->Kill();
    }
    child->Wait();

    const auto journal = platform::FileSize(store_ + u"-journal");
    if (journal && *journal > 0) ++mid_write;

    // Opening the store rolls an unfinished unit back.
    const auto visits = Visits();
    const int64_t old_visits = visits[current - 'a'];
    const int64_t new_visits = visits[next - 'a'];
    ASSERT_EQ(visits[2], kVisits);
    ASSERT_TRUE((old_visits == kVisits && new_visits == 0) || (old_visits == 0 && new_visits == kVisits))
        << "old " << old_visits << ", new " << new_visits;
    if (new_visits == kVisits) {
      current = next;
      ++replaced;
    }
  }
  EXPECT_GE(mid_write, 1) << "no ending landed inside a write; the test did not exercise anything";
  RecordProperty("mid_write", mid_write);
  RecordProperty("replaced", replaced);
}

INSTANTIATE_TEST_SUITE_P(Endings, HistoryKillTest, ::testing::Values(Ending::kKilled, Ending::kBoundRanOut),
                         [](const ::testing::TestParamInfo<Ending>& p) {
                           return std::string(p.param == Ending::kKilled ? "Killed" : "BoundRanOut");
                         });

}  // namespace
