/*
 * Checks what the store gives back: paged listings, word searches and the most visited addresses.
 * Visits are stored in a batch first; then a query is started, and the fixture waits for its
 * callback and turns the delivery into a value to compare. A refused or late query yields no
 * value, and one that finds nothing an empty list. Some tests register a second database, whose
 * rows the manager has to merge with those of the primary one.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "history_test_support.h"

namespace historytest {
namespace {

using History::HistoryResultCallback;
using History::kBrowserModeNormal;

class HistoryQueryTest : public HistoryStoreTest {
 protected:
  // Adds one visit per (url, time) in one batch to user `user`'s database.
  void AddVisits(const std::vector<std::pair<std::u16string, int64_t>>& visits, uint64_t user = 0,
                 std::u16string title = u"t") {
    std::vector<History::tagHistoryEntity> list;
    // The day comes from whole-number division, so times 1000 to 1024 all give day 0. Equal
    // addresses whose times give the same day would fold into one row.
    for (const auto& [url, time] : visits) list.push_back(Entity(url, time / 86400, time, title));
    History::AddHistoryBatch(kBrowserModeNormal, list, user);
  }
  // No value becomes an empty list. Comparing with a non-empty list therefore also catches a
  // refused query, but an expected empty list does not.
  std::vector<std::u16string> Urls(const std::optional<std::vector<Visit>>& visits) {
    std::vector<std::u16string> urls;
    if (visits) {
      for (const auto& v : *visits) urls.push_back(v.url);
    }
    return urls;
  }
  // `end` is the position after the last row wanted: Page(20, 30) asks for positions 20 to 29.
  std::optional<std::vector<Visit>> Page(int32_t first, int32_t end) {
    return Collect(
        [&](HistoryResultCallback cb) { return manager_->GetHistory(kBrowserModeNormal, first, end, std::move(cb)); });
  }
  // The bounds count as in Page, except that 0, 0 asks for an unpaged search and not for an empty
  // page.
  std::optional<std::vector<Visit>> Search(const std::u16string& text, int32_t first, int32_t end) {
    return Collect([&](HistoryResultCallback cb) {
      return manager_->SearchHistory(kBrowserModeNormal, text, first, end, std::move(cb));
    });
  }
};

TEST_F(HistoryQueryTest, PagesRunNewestFirst) {
  std::vector<std::pair<std::u16string, int64_t>> visits;
  for (int i = 0; i < 25; ++i) visits.emplace_back(u"http://p.example/" + Num(i), 1000 + i);
  AddVisits(visits);

  // Times rise with the number, so 24 is the newest visit. Positions 0 to 19 hold the numbers 24
  // down to 5.
  const auto page = Page(0, 20);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->size(), 20u);
  EXPECT_EQ(page->front().url, u"http://p.example/24");
  EXPECT_EQ(page->back().url, u"http://p.example/5");

  // Ten rows are asked for and five are left; the short page is delivered as it is.
  const auto rest = Page(20, 30);
  EXPECT_EQ(Urls(rest),
            (std::vector<std::u16string>{u"http://p.example/4", u"http://p.example/3", u"http://p.example/2",
                                         u"http://p.example/1", u"http://p.example/0"}));
  // An empty page is valid. The fallback holds one blank visit, so that a refused query fails this
  // check instead of looking empty.
  EXPECT_TRUE(Page(3, 3).value_or(std::vector<Visit>{{}}).empty());
}

TEST_F(HistoryQueryTest, APageEndingBeforeItStartsIsRefused) {
  bool called = false;
  EXPECT_EQ(manager_->GetHistory(kBrowserModeNormal, 10, 5, [&](auto, auto&) { called = true; }),
            base::kInvalidArg);
  EXPECT_EQ(manager_->SearchHistory(kBrowserModeNormal, u"x", 10, 5, [&](auto, auto&) { called = true; }),
            base::kInvalidArg);
  EXPECT_EQ(manager_->SearchHistory(kBrowserModeNormal, u"    ", 0, 10, [&](auto, auto&) { called = true; }),
            History::kNothingDone);
  // Drains the file thread before `called` is read, so a callback posted there in spite of the
  // refusal would have run by now.
  RunOnFileThread(nullptr);
  EXPECT_FALSE(called);
}

TEST_F(HistoryQueryTest, DifferentSecondaryDatabaseIsMergedNewestFirstPrimaryFirstOnTies) {
  const std::u16string secondary = UseSeparateSecondary();  // user 777's database
  AddVisits({{u"http://primary.example/a", 300}, {u"http://primary.example/b", 100}}, 0, u"primary");
  AddVisits({{u"http://secondary.example/a", 200}, {u"http://secondary.example/b", 100}}, 777, u"secondary");

  const auto all = Page(0, 2);  // the page size applies to each database
  // Two rows from each database make four, with times 300, 200, 100 and 100. Of the two at 100,
  // the primary database's comes first.
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(Urls(all), (std::vector<std::u16string>{u"http://primary.example/a", u"http://secondary.example/a",
                                                    u"http://primary.example/b", u"http://secondary.example/b"}));
}

TEST_F(HistoryQueryTest, SameSecondaryDatabaseReturnsEachRowOnce) {
  // No separate secondary is set up here, so both paths name one database, and reading it twice
  // would deliver the visit twice.
  AddVisits({{u"http://once.example", 100}});
  EXPECT_EQ(Urls(Page(0, 10)), std::vector<std::u16string>{u"http://once.example"});
}

TEST_F(HistoryQueryTest, SearchWithWordsNeedsEveryWordInAddressOrTitle) {
  std::vector<History::tagHistoryEntity> list = {
      Entity(u"http://news.example/sport", 0, 10, u"Results"),      // both words in the address
      Entity(u"http://news.example/", 0, 20, u"SPORT today"),       // one in each, other case
      Entity(u"http://weather.example/", 0, 30, u"Sport weather"),  // only "sport"
      Entity(u"http://news.example/politics", 0, 40, u"Votes"),     // only "news"
      Entity(u"http://x.example/news-and-sport", 0, 50, u"N"),      // both
  };
  History::AddHistoryBatch(kBrowserModeNormal, list, 0);

  // The matches have times 50, 20 and 10 and come back in that order. The address at 20 was added
  // with a trailing slash and is delivered without it.
  EXPECT_EQ(Urls(Search(u"  news sport ", 0, 10)),
            (std::vector<std::u16string>{u"http://x.example/news-and-sport", u"http://news.example",
                                         u"http://news.example/sport"}));
  // Positions count matches, not stored rows: of the matches at 50, 20 and 10, position 1 is the
  // one at 20.
  EXPECT_EQ(Urls(Search(u"news sport", 1, 2)), std::vector<std::u16string>{u"http://news.example"});
  // Without a page, the whole text is one pattern.
  EXPECT_EQ(Urls(Search(u"sport weather", 0, 0)), std::vector<std::u16string>{u"http://weather.example"});
}

TEST_F(HistoryQueryTest, SearchTextsAreValuesNotSql) {
  History::AddHistoryBatch(
      kBrowserModeNormal,
      {Entity(u"http://o.example/a", 0, 10, u"O'Reilly books"), Entity(u"http://o.example/b", 0, 20)}, 0);
  EXPECT_EQ(Urls(Search(u"o'reilly", 0, 0)), std::vector<std::u16string>{u"http://o.example/a"});
  // Pasted into the statement, this text could make the condition true for both visits.
  EXPECT_TRUE(Urls(Search(u"x' OR '1'='1", 0, 10)).empty());
}

TEST_F(HistoryQueryTest, MostVisitedNeedsThirtyVisitsInAll) {
  std::vector<History::tagHistoryEntity> list;
  // 30 visits of one address spread over three days, 29 of another.
  for (int i = 0; i < 30; ++i) list.push_back(Entity(u"http://thirty.example", i % 3, 1000 + i));
  // These visits are the later ones and must still be missing from the result, since the number of
  // visits decides and not their age.
  for (int i = 0; i < 29; ++i) list.push_back(Entity(u"http://twentynine.example", i % 2, 2000 + i));
  History::AddHistoryBatch(kBrowserModeNormal, list, 0);

  // The 30 visits are stored as three rows of 10, one per day, so the threshold is reached only by
  // adding up the days. The other address has rows of 15 and 14, which is one visit short. The
  // three rows are delivered as one entry.
  const auto most = Collect(
      [&](HistoryResultCallback cb) { return manager_->GetMostVisited(kBrowserModeNormal, 10, std::move(cb)); });
  EXPECT_EQ(Urls(most), std::vector<std::u16string>{u"http://thirty.example"});
}

}  // namespace
}  // namespace historytest
