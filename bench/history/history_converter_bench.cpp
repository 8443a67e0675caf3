// Converting a legacy history of 200 000 visits, 100 000 of them inside the
// 20-day window, end to end (parse and convert, into the encrypted history
// database through the history store), beside the raw figure for the same
// 100 000 rows written with one prepared INSERT through the SQLCipher C API
// into the same kind of encrypted database. The conversion should stay
// within 1.5x of the raw figure.
//
// Both timed parts include opening and keying their databases, since a
// conversion runs once per process, and both start without a target file.
// Between iterations the store's open databases are closed (untimed), as at
// process end.
//
// On a busy machine compare the two with
//   --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true
// so that both see the same load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "converter/converters/history_converter.h"
#include "dbaccess/db_sync_operator.h"
#include "dbaccess/sqlite3_include.h"
#include "history/data_adapter.h"
#include "legacy_profile_writer.h"
#include "history/data_executer.h"
#include "platform/clock.h"
#include "platform/component.h"
#include "platform/db_password.h"
#include "platform/file_system.h"
#include "platform/strmap.h"
#include "platform/text.h"
#include "platform/thread_manager.h"
#include "support/temp_environment.h"

namespace {

constexpr int kLegacyRows = 200000;
constexpr int kRecentRows = 100000;  // every other row is inside the window

constexpr char16_t kTargetCreate[] =
    u"CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY KEY NOT NULL, guid LONGVARCHAR, url LONGVARCHAR, "
    u"accday INTEGER, title LONGVARCHAR, domain LONGVARCHAR, acctime INTEGER, hitcount INTEGER NOT NULL DEFAULT 1, "
    u"RESERVERD0 INTEGER, RESERVERD1 INTEGER, RESERVERD2 INTEGER, RESERVERD3 INTEGER, RESERVERD4 INTEGER, "
    u"RESERVERD5 LONGVARCHAR, RESERVERD6 LONGVARCHAR, RESERVERD7 LONGVARCHAR, RESERVERD8 LONGVARCHAR, "
    u"RESERVERD9 LONGVARCHAR, UNIQUE(url, accday));";
constexpr char16_t kRawInsert[] =
    u"INSERT INTO history(guid, url, accday, title, domain, acctime, hitcount) VALUES(?, ?, ?, ?, ?, ?, ?);";

using legacyprofile::LegacyVisit;

// Distinct addresses; visits alternate between the last 19 days and 25 to
// 60 days ago.
std::vector<LegacyVisit> MakeVisits(int64_t now) {
  std::vector<LegacyVisit> visits;
  visits.reserve(kLegacyRows);
  for (int i = 0; i < kLegacyRows; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08x%08x%08x%08x", static_cast<unsigned>(i) * 2654435761u, i ^ 0x5bd1e995u,
                  static_cast<unsigned>(i) * 40503u, i + 7u);
    const std::string host = "www.site" + std::to_string(i % 997) + ".example.com";
    const bool recent = i % 2 == 0;
    const int64_t age = recent ? (i % 19) * 86400 + i % 86000 : (25 + i % 35) * 86400 + i % 86000;
    visits.push_back(LegacyVisit{
        .id = text::FromAscii(id),
        .url = text::FromAscii("https://" + host + "/articles/" + std::to_string(i) + "?ref=home&page=2"),
        .title = u"\u00dcberschrift Nummer " + text::FromAscii(std::to_string(i)) + u" \u2013 eine Seite",
        .access_time = now - age,
        .domain = text::FromAscii(host),
        .favicon = text::FromAscii("https://" + host + "/favicon.ico")});
  }
  return visits;
}

void CloseStoreDatabases() {
  std::promise<void> done;
  platform::ThreadManager::Instance().PostTask(platform::ThreadManager::kFileThread, [&] {
    History::CDataExecuter::Instance().UnInit_FileThread();
    done.set_value();
  });
  done.get_future().wait();
}

class Fixture {
 public:
  Fixture() {
    platform::Com::RegObject(*platform::Guid::Parse(platform::kStrMapFirstId),
                             *platform::Guid::Parse(platform::kStrMapSecondId), u"qvcommon.dll",
                             u"IQVStrMap_CQVStrMap");
    visits_ = MakeVisits(platform::NowUnixSeconds());
    source_ = text::FromUtf8(env_.MakeFolder("legacy"));
    ok_ = legacyprofile::WriteLegacyHistory(source_, visits_);
  }
  bool ok() const { return ok_; }
  const std::u16string& source() const { return source_; }
  const std::vector<LegacyVisit>& visits() const { return visits_; }
  const qvtest::TempEnvironment& env() const { return env_; }

 private:
  qvtest::TempEnvironment env_;
  std::u16string source_;
  std::vector<LegacyVisit> visits_;
  bool ok_ = false;
};

Fixture& Shared() {
  static auto* fixture = new Fixture();
  return *fixture;
}

void BM_ConvertHistory(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok()) state.SkipWithError("legacy database could not be written");
  std::u16string target;
  History::CHistoryDataAdapter::Instance().GetPrimaryPath(History::kBrowserModeNormal, target);
  for (auto _ : state) {
    state.PauseTiming();
    platform::DeleteFile(target);  // a fresh start, as the raw run's
    state.ResumeTiming();
    CHistoryConverter converter;
    const bool ok = converter.parse(f.source(), u"default") == 1 && converter.convert(f.source(), u"default") == 1;
    state.PauseTiming();
    if (!ok) state.SkipWithError("conversion failed");
    CloseStoreDatabases();
    state.ResumeTiming();
  }
  // Check once that every recent visit arrived.
  std::string password;
  platform::GetDBPassword(target, password);
  auto db = vuzurur::CreateDBSyncOperator();
  int32_t rows = 0;
  if (!db->Open(target, password, 0) || !db->ExecuteInt(u"SELECT count(*) FROM history;", rows) ||
      rows != kRecentRows) {
    state.SkipWithError("the target does not hold the recent visits");
  }
  state.SetItemsProcessed(state.iterations() * kRecentRows);
}

void BindText16(sqlite3_stmt* stmt, int index, const std::u16string& s) {
  sqlite3_bind_text16(stmt, index, s.data(), static_cast<int>(s.size() * sizeof(char16_t)), SQLITE_STATIC);
}

void BM_RawPreparedInsert(benchmark::State& state) {
  Fixture& f = Shared();
  // The rows the conversion writes, made beforehand: only the writing is timed.
  std::vector<LegacyVisit> recent;
  std::vector<std::u16string> guids;
  std::vector<int64_t> days;
  const int64_t now = platform::NowUnixSeconds();
  for (const auto& v : f.visits()) {
    if ((now - v.access_time) / 86400 <= 20) {
      recent.push_back(v);
      guids.push_back(platform::Guid::Create()->ToUuidString());
      days.push_back((now - v.access_time) / 86400);
    }
  }
  if (static_cast<int>(recent.size()) != kRecentRows) state.SkipWithError("unexpected number of recent visits");
  const std::string path = f.env().root() + "/raw.db";
  const std::string password(32, 'a');
  const std::string create = text::ToUtf8(kTargetCreate);
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();

    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              sqlite3_key(db, password.data(), static_cast<int>(password.size())) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare16_v2(db, kRawInsert, -1, &stmt, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < recent.size(); ++i) {
      const LegacyVisit& v = recent[i];
      BindText16(stmt, 1, guids[i]);
      BindText16(stmt, 2, v.url);
      sqlite3_bind_int64(stmt, 3, days[i]);
      BindText16(stmt, 4, v.title);
      BindText16(stmt, 5, v.domain);
      sqlite3_bind_int64(stmt, 6, v.access_time);
      sqlite3_bind_int(stmt, 7, 1);
      ok = sqlite3_step(stmt) == SQLITE_DONE;
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) state.SkipWithError("raw insert failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecentRows);
}

BENCHMARK(BM_RawPreparedInsert)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ConvertHistory)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
