/*
 * Converts legacy browser histories written to a temporary folder and reads the resulting store
 * back from disk to check it. A test writes visits with WriteLegacy, converts them with Run or
 * with a converter it holds itself, and inspects the rows that ReadTarget finds under TargetPath.
 * BeginConversionRun is the state that conversions share: the first conversion into a store after
 * it resets the history table, and later ones add to it. The outcome of a second conversion
 * therefore depends on whether a test starts a new run in between. Failure lines of the debug log
 * are collected on the side, so a test can also check what was reported.
 */
#include "converter/converters/history_converter.h"
#include "converter_db_util.h"
#include "legacy_profile_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/db_password.h"
#include "base/debug_log.h"
#include "base/thread_manager.h"
#include "converter/converters/conversion_run.h"
#include "converter/converters/converter_base.h"
#include "converter/driver/debug_switch.h"
#include "dbaccess/db_sync_operator.h"
#include "history/data_adapter.h"
#include "history/data_executer.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

constexpr int64_t kDay = 86400;

// One visit as a test spells it out. access_time is in Unix seconds; the id is text, so it may be
// empty or repeated.
struct LegacyRow {
  std::u16string id, url, title;
  int64_t access_time = 0;
};

// One row of the converted store. ReadTarget fills it by position, texts first and numbers after,
// so a change in the member order must be matched there.
struct TargetRow {
  std::u16string guid, url, title, domain;
  int64_t accday = 0, acctime = 0, hitcount = 0;
};

class HistoryConverterTest : public ::testing::Test {
 protected:
  // source_ is built from env_, which works because env_ is declared first and so constructed
  // first.
  HistoryConverterTest() : source_(text::FromUtf8(env_.MakeFolder("legacy/0A73B7929C9546628F097CEEACA6E079"))) {
    // Each test is a run of its own.
    BeginConversionRun();
    driver::SetDebugLog(true);
    // The sink captures this, so the destructor has to remove it before the members go. Lines
    // below the failure level are dropped, which lets a test take an empty list to mean that no
    // failure was logged.
    platform::SetDebugLogSinkForTesting([this](int level, std::string_view, const std::u16string& line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      if (level >= driver::kLevelFailure) failures_.push_back(line);
    });
  }

  ~HistoryConverterTest() override {
    platform::SetDebugLogSinkForTesting(nullptr);
    driver::SetDebugLog(false);
    // Drain the file thread and close the store's databases before the
    // environment goes.
    std::promise<void> done;
    // The databases are closed by a task on the file thread itself, and the promise tells this
    // thread when that is done. The wait has a limit, so a stuck file thread cannot hang the whole
    // test program.
    base::ThreadManager::Instance().PostTask(base::ThreadManager::kFileThread, [&] {
      History::CDataExecuter::Instance().UnInit_FileThread();
      done.set_value();
    });
    done.get_future().wait_for(std::chrono::seconds(30));
  }

  // A legacy "history.db" in the source folder.
  void WriteLegacy(const std::vector<LegacyRow>& rows, bool with_input_history = true) {
    std::vector<legacyprofile::LegacyVisit> visits;
    for (const auto& r : rows) {
      // Every visit gets the same made-up domain, so a row in the target with its real host shows
      // that the domain was worked out from the url.
      visits.push_back({.id = r.id, .url = r.url, .title = r.title, .access_time = r.access_time,
                        .domain = u"legacy.domain", .favicon = {}});
    }
    ASSERT_TRUE(legacyprofile::WriteLegacyHistory(source_, visits, with_input_history));
  }


  // The folder names, odd spelling included, must match the path the converter writes to. A failed
  // folder lookup is only an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  static std::u16string TargetPath(const std::u16string& user_folder) {
    std::u16string appdata;
    EXPECT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata));
    return appdata + u"\\Qovaro\\QovaroBrowser\\user_data\\" + user_folder + u"\\histroy\\history.db";
  }

  // The password is obtained for the path, so a store can be opened only through the path it
  // belongs to. Null means that either the password or the open failed.
  static vuzurur::DBSyncOperatorPtr OpenTarget(const std::u16string& path) {
    std::string password;
    if (!base::GetDBPassword(path, password)) return nullptr;
    auto db = vuzurur::CreateDBSyncOperator();
    if (!db->Open(path, password, 5000)) return nullptr;
    return db;
  }

  // The target's rows by id; nullopt when it has no history table.
  static std::optional<std::vector<TargetRow>> ReadTarget(const std::u16string& path) {
    // A store that cannot be opened gives nullopt as well. An existing but empty table gives an
    // empty vector, and tests rely on that difference to tell a reset store from one that was not
    // made.
    const auto db = OpenTarget(path);
    if (!db || !db->IsTableExist(u"history")) return std::nullopt;
    const auto reader =
        db->ExecuteReader(u"SELECT guid, url, accday, title, domain, acctime, hitcount FROM history ORDER BY id;");
    if (!reader) return std::nullopt;
    std::vector<TargetRow> rows;
    while (reader->Read()) {
      // The query returns accday third while the struct holds it after the texts, hence the column
      // order 0, 1, 3, 4, 2, 5, 6.
      rows.push_back(TargetRow{reader->GetString16(0), reader->GetString16(1), reader->GetString16(3),
                               reader->GetString16(4), reader->GetInt64(2), reader->GetInt64(5), reader->GetInt64(6)});
    }
    return rows;
  }

  // parse, then convert when parse found something (as the worker does).
  int Run(const std::u16string& user) {
    // A new converter for each call keeps parsed rows from leaking into the next conversion. The
    // result is -1 without a converter, 0 when parse fails, in which case convert is not called,
    // and otherwise what convert returns.
    const auto converter = CreateConverter(u"history");
    if (!converter) return -1;
    if (converter->parse(source_, user) == 0) return 0;
    return converter->convert(source_, user);
  }

  // A missing store and an empty one both give an empty list here; use ReadTarget where the
  // difference matters.
  std::vector<std::u16string> Urls(const std::u16string& path) {
    std::vector<std::u16string> urls;
    for (const auto& r : ReadTarget(path).value_or(std::vector<TargetRow>{})) urls.push_back(r.url);
    return urls;
  }

  // Returns a copy taken under the lock, so the caller can go through it while the sink may still
  // add lines.
  std::vector<std::u16string> Failures() {
    std::lock_guard<std::mutex> lock(log_mutex_);
    return failures_;
  }

  // Declared first so that it is destroyed last, after the destructor body has had the databases
  // in its folder closed.
  qvtest::TempEnvironment env_;
  std::u16string source_;
  std::mutex log_mutex_;
  std::vector<std::u16string> failures_;  // guarded by log_mutex_
};

// Start of the local day that holds t, in Unix seconds, or -1 when the platform cannot tell.
int64_t Midnight(int64_t t) { return platform::LocalMidnight(t).value_or(-1); }

TEST_F(HistoryConverterTest, KeepsTheVisitsOfTheLastTwentyDaysOnTheirLocalDay) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({
      {u"1", u"http://twenty.example/", u"Twenty", now - 20 * kDay},
      {u"2", u"http://twentyone.example/", u"Twenty-one", now - 21 * kDay},
      {u"3", u"http://today.example/a", u"Today", now - 5},
      {u"4", u"http://soon.example/", u"An hour ahead", now + 3600},
      // Too far ahead: a wrong clock by days, milliseconds taken for
      // seconds, the largest time there is.
      {u"5", u"http://days-ahead.example/", u"Days ahead", now + 3 * kDay},
      {u"6", u"http://millis.example/", u"Milliseconds", now * 1000},
      {u"7", u"http://max.example/", u"Max", INT64_MAX},
  });
  // A time stored as a huge real number reads as the largest integer.
  ASSERT_TRUE(convtest::ExecuteOn(source_ + u"\\history.db",
                                  u"INSERT INTO history VALUES('8', 'http://real.example/', '', 'Real', 1.7e308, "
                                  u"0, 1, 0, 0, '');"));
  // Run would discard the converter, and counts() is needed after the conversion.
  const auto converter = CreateConverter(u"history");
  ASSERT_EQ(converter->parse(source_, u"default"), 1);
  ASSERT_EQ(converter->convert(source_, u"default"), 1);
  const auto counts = converter->counts();
  ASSERT_TRUE(counts.has_value());
  // Seven rows from WriteLegacy and one inserted by hand make 8. The visits 20 days old, 5 seconds
  // old and one hour ahead are kept. The one 21 days old and the four too far ahead are skipped,
  // so 3 + 5 = 8.
  EXPECT_EQ(counts->read, 8);
  EXPECT_EQ(counts->written, 3);
  EXPECT_EQ(counts->skipped, 5);
  EXPECT_EQ(counts->failed, 0);

  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  std::vector<std::u16string> urls;
  for (const auto& r : *rows) urls.push_back(r.url);
  // Sorted because the order in which the visits reach the store is not part of what is checked.
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::u16string>{u"http://soon.example", u"http://today.example/a",
                                               u"http://twenty.example"}));
  for (const TargetRow& r : *rows) {
    SCOPED_TRACE(text::ToUtf8(r.url));
    EXPECT_EQ(r.accday, Midnight(r.acctime));  // the store's own day field
    EXPECT_EQ(r.hitcount, 1);
    // 32 hex digits and 4 hyphens, without braces.
    EXPECT_EQ(r.guid.size(), 36u);
    EXPECT_EQ(r.guid, text::ToLower(r.guid));
    if (r.url == u"http://twenty.example") {
      EXPECT_EQ(r.title, u"Twenty");
      EXPECT_EQ(r.acctime, now - 20 * kDay);
      EXPECT_EQ(r.domain, u"twenty.example");  // the store's host, not the legacy domain
    }
  }
  EXPECT_NE((*rows)[0].guid, (*rows)[1].guid);
}

TEST_F(HistoryConverterTest, LaterRowsReplaceEarlierOnesWithTheSameId) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({
      {u"7", u"http://first.example/", u"First", now - 100},
      {u"", u"http://no-id.example/", u"No id", now - 100},
      {u"8", u"http://other.example/", u"Other", now - 50},
      {u"7", u"http://second.example/", u"It's the second", now - 10},
      // A later row outside the window still replaces the earlier one.
      {u"9", u"http://replaced.example/", u"Replaced", now - 10},
      {u"9", u"http://old.example/", u"Old", now - 30 * kDay},
  });
  ASSERT_EQ(Run(u"default"), 1);

  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  std::vector<std::pair<std::u16string, std::u16string>> seen;
  for (const auto& r : *rows) seen.emplace_back(r.url, r.title);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::u16string, std::u16string>>{
                      {u"http://other.example", u"Other"}, {u"http://second.example", u"It's the second"}}));
}

TEST_F(HistoryConverterTest, VisitsOfAnAddressOnOneDayCountIntoOneRowThatKeepsTheNewest) {
  const int64_t now = platform::NowUnixSeconds();
  // Counting from a local midnight keeps the visits at 8, 12 and 20 hours on one day, whatever the
  // time of the test run. The other visit, at day3 - kDay + 3600, stays on the day before even
  // when that day has only 23 hours, as it then falls exactly on its midnight.
  const int64_t day3 = Midnight(now - 3 * kDay);
  WriteLegacy({
      // "10" sorts before "9": the id order must not decide which visit the
      // row shows.
      {u"10", u"http://same.example/page/", u"Evening", day3 + 20 * 3600},
      {u"c", u"http://same.example/page", u"Other day", day3 - kDay + 3600},
      {u"9", u"http://same.example/page", u"Morning", day3 + 8 * 3600},
      {u"a", u"http://same.example/page", u"Noon", day3 + 12 * 3600},
  });
  ASSERT_EQ(Run(u"default"), 1);

  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  // The rows are told apart by their day, since their order in the table is not assumed.
  const auto& other = (*rows)[0].accday < (*rows)[1].accday ? (*rows)[0] : (*rows)[1];
  const auto& same = (*rows)[0].accday < (*rows)[1].accday ? (*rows)[1] : (*rows)[0];
  EXPECT_EQ(same.accday, day3);
  // The addresses /page/ and /page count as one, so the visits at 8, 12 and 20 hours add up to 3.
  // The title and time come from the 20-hour visit although it was written first.
  EXPECT_EQ(same.hitcount, 3);
  EXPECT_EQ(same.title, u"Evening");
  EXPECT_EQ(same.acctime, day3 + 20 * 3600);
  EXPECT_EQ(other.accday, Midnight(day3 - kDay + 3600));
  EXPECT_EQ(other.hitcount, 1);
}

TEST_F(HistoryConverterTest, AStoreIsResetOncePerRunAndAddedToAfterwards) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({{u"1", u"http://new.example/", u"New", now}});
  ASSERT_EQ(Run(u"default"), 1);
  {
    const auto db = OpenTarget(TargetPath(u"default"));
    ASSERT_TRUE(db);
    // This row stands for content that only a reset would remove. It gives no hitcount, and the
    // check below expects the table to fill in 1.
    ASSERT_TRUE(
        db->Execute(u"INSERT INTO history(guid, url, accday, title) VALUES('x', 'http://old.example', 1, 'Old');"));
  }
  // Within the run a second conversion adds: the visit counts again.
  ASSERT_EQ(Run(u"default"), 1);
  const auto same_run = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(same_run.has_value());
  ASSERT_EQ(same_run->size(), 2u);
  // The converted visit goes from 1 to 2, and the hand-made row is still there with 1, so the
  // table was not reset a second time.
  for (const auto& row : *same_run) EXPECT_EQ(row.hitcount, row.url == u"http://new.example" ? 2 : 1) << text::ToUtf8(row.url);

  // A new run resets the table first.
  BeginConversionRun();
  ASSERT_EQ(Run(u"default"), 1);
  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].url, u"http://new.example");
  // Back to 1 rather than 3: the reset removed the earlier counts along with the hand-made row.
  EXPECT_EQ((*rows)[0].hitcount, 1);
  EXPECT_TRUE(Failures().empty());
}

// A readable history without visits is a success, not a parse failure. Otherwise convert would be
// skipped and the old visit would remain in the target.
TEST_F(HistoryConverterTest, AnEmptyLegacyHistoryStillResetsTheTarget) {
  WriteLegacy({{u"1", u"http://old.example/", u"Old", platform::NowUnixSeconds()}});
  ASSERT_EQ(Run(u"default"), 1);
  ASSERT_EQ(Urls(TargetPath(u"default")).size(), 1u);

  ASSERT_TRUE(platform::DeleteFile(source_ + u"\\history.db"));
  WriteLegacy({});
  BeginConversionRun();
  ASSERT_EQ(Run(u"default"), 1);
  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

// No new run is started before the second conversion, so it adds to the table that carries the
// trigger. The trigger refuses new inserts but leaves the row already stored untouched, so
// kept.example must be all that remains.
TEST_F(HistoryConverterTest, AFailedWriteIsUndoneAndReported) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({{u"1", u"http://kept.example/", u"Kept", now}});
  ASSERT_EQ(Run(u"default"), 1);
  {
    // Every further add fails, as on a full disk.
    const auto db = OpenTarget(TargetPath(u"default"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Execute(u"CREATE TRIGGER refuse BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'full'); END;"));
  }
  ASSERT_TRUE(platform::DeleteFile(source_ + u"\\history.db"));
  WriteLegacy({{u"1", u"http://a.example/", u"A", now}, {u"2", u"http://b.example/", u"B", now}});
  EXPECT_EQ(Run(u"default"), 0);
  EXPECT_EQ(Urls(TargetPath(u"default")), std::vector<std::u16string>{u"http://kept.example"});
  EXPECT_FALSE(Failures().empty());
}

TEST_F(HistoryConverterTest, ADamagedLegacyTableIsAParseFailure) {
  const int64_t now = platform::NowUnixSeconds();
  std::vector<LegacyRow> rows;
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    // Each address is distinct through its page number, and the oldest visit is 4999 seconds back,
    // well inside the window, so all 5000 become rows of their own.
    rows.push_back({text::FromAscii(n), text::FromAscii("http://site" + std::to_string(i % 50) + ".example/p" + n),
                    text::FromAscii("Page " + n), now - i});
  }
  WriteLegacy(rows);
  // The target holds an earlier conversion.
  {
    const auto converter = CreateConverter(u"history");
    ASSERT_EQ(converter->parse(source_, u"default"), 1);
    ASSERT_EQ(converter->convert(source_, u"default"), 1);
  }
  // With a new run the next conversion would be entitled to reset the store, so rows that survive
  // show that the failed parse stopped it before that.
  BeginConversionRun();
  // Damage a table page late in the file (its page-type byte).
  const std::string legacy = text::ToUtf8(platform::ToNativePath(source_ + u"\\history.db"));
  std::string bytes = qvtest::ReadFile(legacy);
  constexpr size_t kPage = 4096;
  const size_t pages = bytes.size() / kPage;
  ASSERT_GT(pages, 10u);
  size_t damaged = 0;
  // Starting at three quarters of the file puts the damage behind many intact pages; with 400
  // pages the search begins at index 300. In SQLite's format 0x0d marks a leaf page of a table,
  // and 0x07 is not a valid type. As there are more than 10 pages, the search starts at index 8 or
  // later, so 0 can stand for nothing found.
  for (size_t p = pages * 3 / 4; p < pages && damaged == 0; ++p) {
    if (bytes[p * kPage] == '\x0d') {
      bytes[p * kPage] = '\x07';
      damaged = p;
    }
  }
  ASSERT_NE(damaged, 0u);
  qvtest::WriteFile(legacy, bytes);

  EXPECT_EQ(Run(u"default"), 0);
  // Rows read before the damaged page must not reach the store either; the earlier conversion
  // stays whole.
  EXPECT_EQ(Urls(TargetPath(u"default")).size(), 5000u);
  EXPECT_FALSE(Failures().empty());
}

TEST_F(HistoryConverterTest, AnUnusableLegacyFileLeavesTheTargetAlone) {
  EXPECT_EQ(Run(u"default"), 0);  // no file at all

  // The visit itself is recent and valid, so the missing input history alone makes this file
  // unusable.
  WriteLegacy({{u"1", u"http://a.example/", u"A", platform::NowUnixSeconds()}}, /*with_input_history=*/false);
  EXPECT_EQ(Run(u"default"), 0);

  ASSERT_TRUE(platform::DeleteFile(source_ + u"\\history.db"));
  qvtest::WriteFile(text::ToUtf8(platform::ToNativePath(source_)) + "/history.db",
                    std::string(4096, '\x5a'));  // not a database (an encrypted one looks the same)
  EXPECT_EQ(Run(u"default"), 0);

  // Checked once for all three attempts: none of them may even create the target file.
  EXPECT_FALSE(platform::FileExists(TargetPath(u"default")));
}

TEST_F(HistoryConverterTest, NumericUsersGetTheirOwnDatabase) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({{u"1", u"http://mine.example/", u"Mine", now}});
  ASSERT_EQ(Run(u"12345"), 1);
  EXPECT_EQ(Urls(TargetPath(u"12345")), std::vector<std::u16string>{u"http://mine.example"});
  // A numeric user's conversion must not create the default user's store as a side effect.
  EXPECT_FALSE(platform::FileExists(TargetPath(u"default")));
}

TEST_F(HistoryConverterTest, VisitsOfANonNumericUserReachTheDefaultUsersStore) {
  // The store keys users by number; a name is user 0, whose database is the
  // default user's. Its table is made there when missing, so the visits land.
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({{u"1", u"http://named.example/", u"Named", now}});
  ASSERT_EQ(Run(u"abc"), 1);
  EXPECT_EQ(Urls(TargetPath(u"default")), std::vector<std::u16string>{u"http://named.example"});
  // The named user's folder still gets a store with a history table, although the visits went to
  // user 0.
  const auto own = ReadTarget(TargetPath(u"abc"));
  ASSERT_TRUE(own.has_value());  // prepared as the template says, and empty
  EXPECT_TRUE(own->empty());
}

// The whole text must be decimal digits: leading zeros are fine, but a sign, a space or a trailing
// letter makes it 0. The largest 64-bit value is accepted, and one more gives 0 instead of being
// capped. Id 0 means the default user's store, so a change here moves visits between stores.
TEST(HistoryConverterUserIdTest, ReadsTheUserTextAsADecimalNumber) {
  const struct {
    const char16_t* user;
    uint64_t id;
  } cases[] = {
      {u"", 0},
      {u"default", 0},
      {u"42", 42},
      {u"007", 7},
      {u"12abc", 0},
      {u"-5", 0},
      {u" 5", 0},
      {u"18446744073709551615", UINT64_MAX},
      {u"18446744073709551616", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CHistoryConverter::UserIdOf(c.user), c.id) << text::ToUtf8(c.user);
}

TEST(HistoryConverterFactoryTest, TheHistoryTypeMakesAHistoryConverter) {
  // The type name is matched without regard to case. The cast also gives null when no converter
  // was made, so one check covers both failures.
  for (const char16_t* name : {u"history", u"HISTORY", u"History"}) {
    const auto converter = CreateConverter(name);
    EXPECT_NE(dynamic_cast<CHistoryConverter*>(converter.get()), nullptr);
  }
}

}  // namespace
