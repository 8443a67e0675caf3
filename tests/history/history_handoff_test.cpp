#include "history/history_handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "history/history_table.h"
#include "history_test_support.h"
#include "platform/file_system.h"

namespace {

TEST(NewGuidTextTest, GivesDistinctVersionFourIdentifiersInTheUuidForm) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 2000; ++i) {  // several refills of the random pool
    const std::u16string g = History::NewGuidText();
    ASSERT_EQ(g.size(), 36u) << i;
    for (size_t k = 0; k < g.size(); ++k) {
      const char16_t c = g[k];
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(c, u'-');
      } else {
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << i;
      }
    }
    EXPECT_EQ(g[14], u'4');
    EXPECT_NE(std::u16string(u"89ab").find(g[19]), std::u16string::npos);
    EXPECT_TRUE(seen.insert(g).second);
  }
}

// The migration's batch writes visits of one address and day that follow
// each other as one add; what it leaves must be what the store's own add,
// visit by visit, leaves (row ids aside).
class HistoryBatchTest : public historytest::HistoryStoreTest {
 protected:
  // url, accday, guid, title, domain, acctime, hitcount of each row, sorted.
  using Rows =
      std::vector<std::tuple<std::u16string, int64_t, std::u16string, std::u16string, std::u16string, int64_t, int64_t>>;
  static Rows Content(const std::u16string& path) {
    Rows rows;
    for (const auto& r : ReadRows(path).value_or(std::vector<historytest::Row>{})) {
      rows.emplace_back(r.url, r.accday, r.guid, r.title, r.domain, r.acctime, r.hitcount);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  History::HistoryBatchResult Write(uint64_t user, uint64_t run, const std::vector<History::tagHistoryEntity>& visits) {
    size_t next = 0;
    return History::WriteHistoryBatch(History::kBrowserModeNormal, user, run, History::statements::CreateTable().text,
                                      [&](History::tagHistoryEntity& visit) {
                                        if (next == visits.size()) return false;
                                        visit = visits[next++];
                                        return true;
                                      });
  }
};

TEST_F(HistoryBatchTest, LeavesTheRowsTheStoresOwnAddsLeave) {
  const uint64_t kOneByOne = 11, kBatched = 12;
  for (const uint64_t user : {kOneByOne, kBatched}) {
    const std::u16string path = UserPath(user);
    ASSERT_TRUE(platform::CreateDirectories(path.substr(0, path.find_last_of(u'\\'))));
  }
  const std::vector<History::tagHistoryEntity> first = {
      Entity(u"http://a.example/page", 1, 100, u"A1"),
      Entity(u"http://a.example/page/", 1, 110, u"A2"),  // the same address once trimmed
      Entity(u"not an address", 1, 115, u"refused"),     // the store refuses it; the run goes on
      Entity(u"http://a.example/page", 1, 120, u"A3"),
      Entity(u"http://a.example/page", 2, 130, u"A, another day"),
      Entity(u"http://a.example/page", 2, 135, u"A, later that day"),
      Entity(u"http://b.example/", 1, 140, u"B1"),
      Entity(u"http://a.example/page", 1, 150, u"A4"),  // the address again after another one
      Entity(u"http://b.example", 1, 160, u"B2"),
  };
  // A second unit of the same run adds to the rows the first one left.
  const std::vector<History::tagHistoryEntity> second = {
      Entity(u"http://b.example", 1, 170, u"B3"),
      Entity(u"http://c.example", 1, 180, u"C1"),
  };

  History::AddHistoryBatch(History::kBrowserModeNormal, {}, kOneByOne);
  ASSERT_TRUE(CreateTable(UserPath(kOneByOne)));
  History::AddHistoryBatch(History::kBrowserModeNormal, first, kOneByOne);
  History::AddHistoryBatch(History::kBrowserModeNormal, second, kOneByOne);

  const uint64_t run = 0xB47C4;
  const auto written = Write(kBatched, run, first);
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.added, 8u);
  EXPECT_EQ(written.refused, 1u);
  EXPECT_TRUE(Write(kBatched, run, second).ok);

  const auto expected = Content(UserPath(kOneByOne));
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(Content(UserPath(kBatched)), expected);
}

}  // namespace
