#include "converter/converters/history_converter.h"
#include "legacy_profile_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "converter/converters/converter_base.h"
#include "dbaccess/db_sync_operator.h"
#include "history/data_adapter.h"
#include "history/data_executer.h"
#include "platform/clock.h"
#include "platform/db_password.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "platform/thread_manager.h"
#include "support/temp_environment.h"

namespace {

constexpr int64_t kDay = 86400;

struct LegacyRow {
  std::u16string id, url, title;
  int64_t access_time = 0;
};

struct TargetRow {
  std::u16string guid, url, title, domain;
  int64_t accday = 0, acctime = 0, hitcount = 0;
};

class HistoryConverterTest : public ::testing::Test {
 protected:
  HistoryConverterTest() : source_(text::FromUtf8(env_.MakeFolder("legacy/0A73B7929C9546628F097CEEACA6E079"))) {}

  ~HistoryConverterTest() override {
    // Drain the file thread and close the store's databases before the
    // environment goes.
    std::promise<void> done;
    platform::ThreadManager::Instance().PostTask(platform::ThreadManager::kFileThread, [&] {
      History::CDataExecuter::Instance().UnInit_FileThread();
      done.set_value();
    });
    done.get_future().wait_for(std::chrono::seconds(30));
  }

  // A legacy "history.db" in the source folder.
  void WriteLegacy(const std::vector<LegacyRow>& rows, bool with_input_history = true) {
    std::vector<legacyprofile::LegacyVisit> visits;
    for (const auto& r : rows) {
      visits.push_back({.id = r.id, .url = r.url, .title = r.title, .access_time = r.access_time,
                        .domain = u"legacy.domain", .favicon = {}});
    }
    ASSERT_TRUE(legacyprofile::WriteLegacyHistory(source_, visits, with_input_history));
  }


  static std::u16string TargetPath(const std::u16string& user_folder) {
    std::u16string appdata;
    EXPECT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata));
    return appdata + u"\\Qovaro\\QovaroBrowser\\user_data\\" + user_folder + u"\\histroy\\history.db";
  }

  static vuzurur::DBSyncOperatorPtr OpenTarget(const std::u16string& path) {
    std::string password;
    if (!platform::GetDBPassword(path, password)) return nullptr;
    auto db = vuzurur::CreateDBSyncOperator();
    if (!db->Open(path, password, 5000)) return nullptr;
    return db;
  }

  // The target's rows by id; nullopt when it has no history table.
  static std::optional<std::vector<TargetRow>> ReadTarget(const std::u16string& path) {
    const auto db = OpenTarget(path);
    if (!db || !db->IsTableExist(u"history")) return std::nullopt;
    const auto reader =
        db->ExecuteReader(u"SELECT guid, url, accday, title, domain, acctime, hitcount FROM history ORDER BY id;");
    if (!reader) return std::nullopt;
    std::vector<TargetRow> rows;
    while (reader->Read()) {
      rows.push_back(TargetRow{reader->GetString16(0), reader->GetString16(1), reader->GetString16(3),
                               reader->GetString16(4), reader->GetInt64(2), reader->GetInt64(5), reader->GetInt64(6)});
    }
    return rows;
  }

  // parse, then convert when parse found something (as the worker does).
  int Run(const std::u16string& user) {
    const auto converter = CreateConverter(u"history");
    if (!converter) return -1;
    if (converter->parse(source_, user) == 0) return 0;
    return converter->convert(source_, user);
  }

  std::vector<std::u16string> Urls(const std::u16string& path) {
    std::vector<std::u16string> urls;
    for (const auto& r : ReadTarget(path).value_or(std::vector<TargetRow>{})) urls.push_back(r.url);
    return urls;
  }

  qvtest::TempEnvironment env_;
  std::u16string source_;
};

TEST_F(HistoryConverterTest, KeepsTheVisitsOfTheLastTwentyDays) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({
      {u"1", u"http://twenty.example/", u"Twenty", now - 20 * kDay},
      {u"2", u"http://twentyone.example/", u"Twenty-one", now - 21 * kDay},
      {u"3", u"http://today.example/a", u"Today", now - 5},
      {u"4", u"http://future.example/", u"Future", now + 3 * kDay},
  });
  ASSERT_EQ(Run(u"default"), 1);

  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 3u);
  const TargetRow& twenty = (*rows)[0];
  EXPECT_EQ(twenty.url, u"http://twenty.example");  // the store trims the slash
  EXPECT_EQ(twenty.title, u"Twenty");
  EXPECT_EQ(twenty.accday, 20);
  EXPECT_EQ(twenty.acctime, now - 20 * kDay);
  EXPECT_EQ(twenty.hitcount, 1);
  EXPECT_EQ(twenty.domain, u"twenty.example");  // the store's host, not the legacy domain
  EXPECT_EQ(twenty.guid.size(), 36u);
  EXPECT_EQ(twenty.guid, text::ToLower(twenty.guid));
  EXPECT_NE(twenty.guid, (*rows)[1].guid);
  EXPECT_EQ((*rows)[1].accday, 0);
  EXPECT_EQ((*rows)[2].url, u"http://future.example");
  EXPECT_LE((*rows)[2].accday, 0);
}

TEST_F(HistoryConverterTest, LaterRowsReplaceEarlierOnesWithTheSameId) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({
      {u"7", u"http://first.example/", u"First", now - 100},
      {u"", u"http://no-id.example/", u"No id", now - 100},
      {u"8", u"http://other.example/", u"Other", now - 50},
      {u"7", u"http://second.example/", u"It's the second", now - 10},
  });
  ASSERT_EQ(Run(u"default"), 1);

  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].url, u"http://second.example");  // ids in order: "7" before "8"
  EXPECT_EQ((*rows)[0].title, u"It's the second");
  EXPECT_EQ((*rows)[1].url, u"http://other.example");
}

TEST_F(HistoryConverterTest, RepeatedVisitsOfAnAddressOnOneDayAreCounted) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({
      // Read in this order, added in the order of their ids: "a", then "b".
      {u"b", u"http://same.example/page/", u"Evening", now - 3 * kDay - 60},
      {u"c", u"http://same.example/page", u"Other day", now - 5 * kDay},
      {u"a", u"http://same.example/page", u"Morning", now - 3 * kDay - 7200},
  });
  ASSERT_EQ(Run(u"default"), 1);

  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].accday, 3);
  EXPECT_EQ((*rows)[0].hitcount, 2);
  EXPECT_EQ((*rows)[0].title, u"Evening");  // the visit added last gives its title
  EXPECT_EQ((*rows)[1].accday, 5);
  EXPECT_EQ((*rows)[1].hitcount, 1);
}

TEST_F(HistoryConverterTest, ResetsAnExistingTargetTable) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({{u"1", u"http://new.example/", u"New", now}});
  ASSERT_EQ(Run(u"default"), 1);
  {
    const auto db = OpenTarget(TargetPath(u"default"));
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        db->Execute(u"INSERT INTO history(guid, url, accday, title) VALUES('x', 'http://old.example', 1, 'Old');"));
  }
  ASSERT_EQ(Urls(TargetPath(u"default")).size(), 2u);

  ASSERT_EQ(Run(u"default"), 1);
  EXPECT_EQ(Urls(TargetPath(u"default")), std::vector<std::u16string>{u"http://new.example"});
}

TEST_F(HistoryConverterTest, AnEmptyLegacyHistoryStillResetsTheTarget) {
  WriteLegacy({{u"1", u"http://old.example/", u"Old", platform::NowUnixSeconds()}});
  ASSERT_EQ(Run(u"default"), 1);
  ASSERT_EQ(Urls(TargetPath(u"default")).size(), 1u);

  ASSERT_TRUE(platform::DeleteFile(source_ + u"\\history.db"));
  WriteLegacy({});
  ASSERT_EQ(Run(u"default"), 1);
  const auto rows = ReadTarget(TargetPath(u"default"));
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

TEST_F(HistoryConverterTest, AnUnusableLegacyFileLeavesTheTargetAlone) {
  EXPECT_EQ(Run(u"default"), 0);  // no file at all

  WriteLegacy({{u"1", u"http://a.example/", u"A", platform::NowUnixSeconds()}}, /*with_input_history=*/false);
  EXPECT_EQ(Run(u"default"), 0);

  ASSERT_TRUE(platform::DeleteFile(source_ + u"\\history.db"));
  qvtest::WriteFile(text::ToUtf8(platform::ToNativePath(source_)) + "/history.db",
                    std::string(4096, '\x5a'));  // not a database (an encrypted one looks the same)
  EXPECT_EQ(Run(u"default"), 0);

  EXPECT_FALSE(platform::FileExists(TargetPath(u"default")));
}

TEST_F(HistoryConverterTest, NumericUsersGetTheirOwnDatabase) {
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({{u"1", u"http://mine.example/", u"Mine", now}});
  ASSERT_EQ(Run(u"12345"), 1);
  EXPECT_EQ(Urls(TargetPath(u"12345")), std::vector<std::u16string>{u"http://mine.example"});
  EXPECT_FALSE(platform::FileExists(TargetPath(u"default")));
}

TEST_F(HistoryConverterTest, VisitsOfANonNumericUserReachTheDefaultUsersStore) {
  // The store keys users by number; a name is user 0, whose database is the
  // default user's. Its table is made there when missing, so the visits land.
  const int64_t now = platform::NowUnixSeconds();
  WriteLegacy({{u"1", u"http://named.example/", u"Named", now}});
  ASSERT_EQ(Run(u"abc"), 1);
  EXPECT_EQ(Urls(TargetPath(u"default")), std::vector<std::u16string>{u"http://named.example"});
  const auto own = ReadTarget(TargetPath(u"abc"));
  ASSERT_TRUE(own.has_value());  // prepared as the template says, and empty
  EXPECT_TRUE(own->empty());
}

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
  for (const char16_t* name : {u"history", u"HISTORY", u"History"}) {
    const auto converter = CreateConverter(name);
    EXPECT_NE(dynamic_cast<CHistoryConverter*>(converter.get()), nullptr);
  }
}

}  // namespace
