// A conversion replaces its target tables' content. The process may end at
// any moment (the driver lets workers go after its bounded wait; the user may
// end it): the tables must then hold the old content or the new, whole.
// These tests run the real program on large inputs and kill it at random
// moments.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "base/format.h"
#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text.h"
#include "support/child_kill.h"
#include "support/temp_environment.h"

namespace {

struct KillCase {
  const char* type;
  // The legacy folder below roaming application data and the target below it.
  const char16_t* source;
  const char16_t* target;
  // Counts the rows whose key starts with ?1 (bound to a set's prefix).
  const char16_t* count_sql;
  const char16_t* total_sql;
  bool (*write)(const std::u16string& folder, const std::vector<std::u16string>& keys);
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.type; }

bool WriteAdBlock(const std::u16string& folder, const std::vector<std::u16string>& keys) {
  return legacyprofile::WriteAdBlockJson(folder, keys);
}
bool WriteExtensionOrder(const std::u16string& folder, const std::vector<std::u16string>& keys) {
  return legacyprofile::WritePluginBarSequence(folder, keys);
}

const KillCase kCases[] = {
    {"adblock", u"\\qovaro\\browser\\UserData\\610062006300",
     u"\\Qovaro\\QovaroBrowser\\user_data\\abc\\ad_block\\ad_block.db",
     u"SELECT count(*) FROM SpecialItem WHERE Item LIKE '%s%%';", u"SELECT count(*) FROM SpecialItem;",
     WriteAdBlock},
    {"esq", u"\\qovaro\\browser\\SysData\\ExtApp",
     u"\\Qovaro\\QovaroBrowser\\user_data\\default\\extension\\extension.db",
     u"SELECT count(*) FROM extensionindex WHERE extid LIKE '%s%%';", u"SELECT count(*) FROM extensionindex;",
     WriteExtensionOrder},
};

constexpr int kRows = 50000;

std::vector<std::u16string> KeySet(char16_t prefix) {
  std::vector<std::u16string> keys;
  keys.reserve(kRows);
  for (int i = 0; i < kRows; ++i) keys.push_back(std::u16string(1, prefix) + text::FromAscii(std::to_string(i)));
  return keys;
}

class ConversionKillTest : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    source_ = env_.AppData() + GetParam().source;
    target_ = env_.AppData() + GetParam().target;
  }

  std::unique_ptr<platform::ChildProcess> StartConversion() {
    return platform::ChildProcess::Start(
        text::FromUtf8(QV_DATACONVERTER_PATH),
        {u"--action=convert", u"--type=" + text::FromAscii(GetParam().type), u"--source=" + source_});
  }

  // How many rows the target holds in all and with keys of the prefix.
  int64_t Count(const std::u16string& sql) {
    const auto rows = convtest::ReadRows(target_, sql, 1);
    if (!rows || rows->size() != 1) return -1;
    int64_t n = -1;
    return text::ParseInt64((*rows)[0][0], n) ? n : -1;
  }
  int64_t CountWithPrefix(char16_t prefix) {
    return Count(text::Format(GetParam().count_sql, std::u16string(1, prefix)));
  }

  qvtest::TempEnvironment env_;
  std::u16string source_, target_;
};

TEST_P(ConversionKillTest, AKilledConversionLeavesTheOldOrTheNewContentWhole) {
  const auto set_a = KeySet(u'a');
  const auto set_b = KeySet(u'b');

  // A complete first conversion, timed: the kills below fall within its span.
  ASSERT_TRUE(GetParam().write(source_, set_a));
  const auto start = std::chrono::steady_clock::now();
  auto first = StartConversion();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->Wait(), 1);
  const auto full_run = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(CountWithPrefix(u'a'), kRows);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> delay_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count() * 3 / 2);

  char16_t current = u'a';
  int mid_write_kills = 0;
  int replaced = 0;
  // Until enough kills have landed inside the write (the journal of an
  // unfinished transaction is left behind) and one after it, within a bounded
  // number of tries.
  for (int round = 0; round < 60 && (mid_write_kills < 3 || replaced < 1); ++round) {
    const char16_t next = current == u'a' ? u'b' : u'a';
    ASSERT_TRUE(GetParam().write(source_, next == u'a' ? set_a : set_b));
    auto child = StartConversion();
    ASSERT_TRUE(child);
    qvtest::KillForRound(*child, round, std::chrono::microseconds(delay_us(random)), target_ + u"-journal",
                         2 * full_run);
    child->Wait();

    const auto journal = platform::FileSize(target_ + u"-journal");
    if (journal && *journal > 0) ++mid_write_kills;

    // Opening the database rolls an unfinished transaction back.
    const int64_t total = Count(GetParam().total_sql);
    const int64_t old_rows = CountWithPrefix(current);
    const int64_t new_rows = CountWithPrefix(next);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(total, kRows);
    ASSERT_TRUE((old_rows == kRows && new_rows == 0) || (old_rows == 0 && new_rows == kRows))
        << "old " << old_rows << ", new " << new_rows;
    if (new_rows == kRows) {
      current = next;
      ++replaced;
    }
  }
  EXPECT_GE(mid_write_kills, 1) << "no kill landed inside a write; the test did not exercise anything";
  RecordProperty("mid_write_kills", mid_write_kills);
  RecordProperty("replaced", replaced);
}

INSTANTIATE_TEST_SUITE_P(Converters, ConversionKillTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.type); });

}  // namespace
