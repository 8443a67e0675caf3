// The history migration on realistic legacy histories (addresses over about a
// thousand hosts, pages visited again and again, visits in time order), and
// beside it the floor: the same legacy rows read, put into the order of the
// store's unique index (url, day) and every one of them written with one
// prepared INSERT OR REPLACE in one transaction into an encrypted table of
// the store's shape, through the SQLCipher C API.
//
//   BM_Floor_OneFolder       the floor for 200 000 legacy visits (all written)
//   BM_Convert_OneFolder     parse + convert of the same folder in process
//                            (140 000 visits inside the window)
//   BM_Program_*             the real qvdataconverter, one run each: wall
//                            time and the program's peak resident memory
//                            (counter peak_rss_MB):
//     ConvertOneFolder       --action=convert on the folder above
//     ConvertAllThreeFolders --action=convertall with three such folders,
//                            two of them feeding user 0
//     ConvertSpreadFolder    600 000 visits over two years, ~17 000 kept
//
// Targets: convert within 1.5x of the floor; the three-folder convertall
// within 3 s; peak memory within 100 MB in every case. Compare on a busy
// machine with --benchmark_repetitions=3.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/db_password.h"
#include "base/thread_manager.h"
#include "converter/converters/conversion_run.h"
#include "converter/converters/history_converter.h"
#include "dbaccess/db_sync_operator.h"
#include "dbaccess/sqlite3_include.h"
#include "history/data_adapter.h"
#include "history/data_executer.h"
#include "legacy_profile_writer.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kFolderVisits = 200000;
constexpr int64_t kFolderSpan = 30 * kDay;  // 70 % inside the 20-day window
constexpr int64_t kSpreadVisits = 600000;
constexpr int64_t kSpreadSpan = 730 * kDay;

constexpr char kStoreShape[] =
    "CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY KEY NOT NULL, guid LONGVARCHAR, url LONGVARCHAR, "
    "accday INTEGER, title LONGVARCHAR, domain LONGVARCHAR, acctime INTEGER, hitcount INTEGER NOT NULL DEFAULT 1, "
    "RESERVERD0 INTEGER, RESERVERD1 INTEGER, RESERVERD2 INTEGER, RESERVERD3 INTEGER, RESERVERD4 INTEGER, "
    "RESERVERD5 LONGVARCHAR, RESERVERD6 LONGVARCHAR, RESERVERD7 LONGVARCHAR, RESERVERD8 LONGVARCHAR, "
    "RESERVERD9 LONGVARCHAR, UNIQUE(url, accday));";
constexpr char kFloorInsert[] =
    "INSERT OR REPLACE INTO history(guid, url, accday, title, domain, acctime, hitcount) VALUES(?, ?, ?, ?, ?, ?, 1);";

void CloseStoreDatabases() {
  std::promise<void> done;
  base::ThreadManager::Instance().PostTask(base::ThreadManager::kFileThread, [&] {
    History::CDataExecuter::Instance().UnInit_FileThread();
    done.set_value();
  });
  done.get_future().wait();
}

int64_t g_written_at = 0;  // when the legacy histories were written

// The visits of a generated history whose day is at most 20 whole days back
// from now (the window moves on while the benchmark runs).
int64_t KeptOf(int64_t count, int64_t span) {
  // Times are spread evenly: the i-th at written - span + span * i / (count - 1).
  const int64_t now = platform::NowUnixSeconds();
  int64_t kept = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t t = g_written_at - span + span * i / (count - 1);
    if ((now - t) / kDay <= 20) ++kept;
  }
  return kept;
}

class Profile {
 public:
  Profile() {
    const int64_t now = platform::NowUnixSeconds();
    g_written_at = now;
    const legacyprofile::LegacyLayout layout(env_.AppData());
    root_folder_ = layout.UserDataFolder();
    default_folder_ = layout.DefaultUserFolder(u"bench");
    numeric_folder_ = layout.SignedInUserFolder(u"4242");
    spread_folder_ = text::FromUtf8(env_.MakeFolder("spread/0A73B7929C9546628F097CEEACA6E079"));
    ok_ = legacyprofile::WriteGeneratedHistory(default_folder_, {kFolderVisits, now, kFolderSpan, 1, "d"}) &&
          legacyprofile::WriteGeneratedHistory(root_folder_, {kFolderVisits, now, kFolderSpan, 2, "r"}) &&
          legacyprofile::WriteGeneratedHistory(numeric_folder_, {kFolderVisits, now, kFolderSpan, 3, "n"}) &&
          legacyprofile::WriteGeneratedHistory(spread_folder_, {kSpreadVisits, now, kSpreadSpan, 4, "s"});
    History::CHistoryDataAdapter::Instance().GetStorePath(History::kBrowserModeNormal, 0, store0_);
  }
  bool ok() const { return ok_; }
  const qvtest::TempEnvironment& env() const { return env_; }
  const std::u16string& default_folder() const { return default_folder_; }
  const std::u16string& spread_folder() const { return spread_folder_; }
  const std::u16string& store0() const { return store0_; }
  std::u16string Store(uint64_t user) const {
    std::u16string path;
    History::CHistoryDataAdapter::Instance().GetStorePath(History::kBrowserModeNormal, user, path);
    return path;
  }

 private:
  qvtest::TempEnvironment env_;
  std::u16string root_folder_, default_folder_, numeric_folder_, spread_folder_, store0_;
  bool ok_ = false;
};

Profile& Shared() {
  static Profile profile;  // its folder goes at exit
  return profile;
}

// Sum of hit counts in a store: every visit written counts once.
int64_t VisitsIn(const std::u16string& path) {
  std::string password;
  if (!base::GetDBPassword(path, password)) return -1;
  auto db = vuzurur::CreateDBSyncOperator();
  int64_t n = -1;
  if (!db->Open(path, password, 0) || !db->ExecuteInt64(u"SELECT total(hitcount) FROM history;", n)) return -1;
  return n;
}

struct LegacyRow {
  std::string url, title, domain;
  int64_t time = 0, day = 0;
};

void BM_Floor_OneFolder(benchmark::State& state) {
  Profile& p = Shared();
  if (!p.ok()) state.SkipWithError("legacy histories could not be written");
  const std::string legacy = text::ToUtf8(platform::ToNativePath(p.default_folder() + u"\\history.db"));
  const std::string target = p.env().root() + "/floor.db";
  const std::string password(32, 'a');
  int64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(target.c_str());
    state.ResumeTiming();
    // Read every legacy row.
    std::vector<LegacyRow> rows;
    sqlite3* in = nullptr;
    sqlite3_stmt* read = nullptr;
    bool ok = sqlite3_open_v2(legacy.c_str(), &in, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(in, "SELECT bsUrl, bsTitle, bsDomain, nAccessTime FROM history;", -1, &read,
                                 nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(read) == SQLITE_ROW) {
      auto text = [&](int c) {
        const auto* s = reinterpret_cast<const char*>(sqlite3_column_text(read, c));
        return std::string(s ? s : "", static_cast<size_t>(sqlite3_column_bytes(read, c)));
      };
      const int64_t t = sqlite3_column_int64(read, 3);
      rows.push_back({text(0), text(1), text(2), t, t - t % kDay});
    }
    sqlite3_finalize(read);
    sqlite3_close(in);
    // In the order of the unique index.
    std::sort(rows.begin(), rows.end(),
              [](const LegacyRow& a, const LegacyRow& b) { return a.url != b.url ? a.url < b.url : a.day < b.day; });
    // Write every row.
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
         sqlite3_key(db, password.data(), static_cast<int>(password.size())) == SQLITE_OK &&
         sqlite3_exec(db, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db, kStoreShape, nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, kFloorInsert, -1, &stmt, nullptr) == SQLITE_OK;
    static const char kGuid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    for (size_t i = 0; ok && i < rows.size(); ++i) {
      const LegacyRow& r = rows[i];
      sqlite3_bind_text(stmt, 1, kGuid, 36, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, r.url.data(), static_cast<int>(r.url.size()), SQLITE_STATIC);
      sqlite3_bind_int64(stmt, 3, r.day);
      sqlite3_bind_text(stmt, 4, r.title.data(), static_cast<int>(r.title.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 5, r.domain.data(), static_cast<int>(r.domain.size()), SQLITE_STATIC);
      sqlite3_bind_int64(stmt, 6, r.time);
      ok = sqlite3_step(stmt) == SQLITE_DONE;
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok) state.SkipWithError("floor failed");
    written = static_cast<int64_t>(rows.size());
  }
  state.counters["rows_written"] = static_cast<double>(written);
}

void BM_Convert_OneFolder(benchmark::State& state) {
  Profile& p = Shared();
  if (!p.ok()) state.SkipWithError("legacy histories could not be written");
  for (auto _ : state) {
    state.PauseTiming();
    CloseStoreDatabases();
    platform::DeleteFile(p.store0());
    BeginConversionRun();
    state.ResumeTiming();
    CHistoryConverter converter;
    const bool ok = converter.parse(p.default_folder(), u"default") == 1 &&
                    converter.convert(p.default_folder(), u"default") == 1;
    if (!ok) state.SkipWithError("conversion failed");
  }
  CloseStoreDatabases();
  const int64_t written = VisitsIn(p.store0());
  const int64_t expected = KeptOf(kFolderVisits, kFolderSpan);
  state.counters["visits_written"] = static_cast<double>(written);
  state.counters["visits_kept"] = static_cast<double>(expected);
  // The window moves on while the benchmark runs: a visit or two at its edge.
  if (std::llabs(written - expected) > 3) state.SkipWithError("the store does not hold the kept visits");
}

struct ProgramRun {
  double wall_seconds = -1;
  double cpu_seconds = -1;  // user + system
  double peak_rss_mb = -1;
};

// Runs the real program to its end; negative figures when it could not be run.
ProgramRun RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = QV_DATACONVERTER_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          secs(usage.ru_utime) + secs(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The expected visits of each store are counted after the run.
void ReportProgramRun(benchmark::State& state, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::u16string, std::function<int64_t()>>>& stores) {
  Profile& p = Shared();
  if (!p.ok()) state.SkipWithError("legacy histories could not be written");
  double rss = 0, cpu = 0;
  for (auto _ : state) {
    for (const auto& store : stores) platform::DeleteFile(store.first);
    const ProgramRun run = RunProgram(args);
    if (run.wall_seconds < 0) state.SkipWithError("the program could not be run");
    state.SetIterationTime(run.wall_seconds);
    rss = std::max(rss, run.peak_rss_mb);
    cpu += run.cpu_seconds;
  }
  state.counters["peak_rss_MB"] = rss;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  for (const auto& [store, expected] : stores) {
    const int64_t written = VisitsIn(store);
    const int64_t visits = expected();
    if (std::llabs(written - visits) > 3) {
      // With the figures: on a loaded machine the program's own 10-second
      // bound may end it before it finishes.
      state.SkipWithError(("a store holds " + std::to_string(written) + " of " + std::to_string(visits) +
                           " visits (cpu " + std::to_string(cpu / static_cast<double>(state.iterations())) +
                           " s, peak " + std::to_string(rss) + " MB)")
                              .c_str());
    }
  }
}

void BM_Program_ConvertOneFolder(benchmark::State& state) {
  Profile& p = Shared();
  ReportProgramRun(state,
                   {"--action=convert", "--type=history", "--source=" + text::ToUtf8(p.default_folder())},
                   {{p.store0(), [] { return KeptOf(kFolderVisits, kFolderSpan); }}});
}

void BM_Program_ConvertAllThreeFolders(benchmark::State& state) {
  Profile& p = Shared();
  ReportProgramRun(state, {"--action=convertall"},
                   {{p.store0(), [] { return 2 * KeptOf(kFolderVisits, kFolderSpan); }},
                    {p.Store(4242), [] { return KeptOf(kFolderVisits, kFolderSpan); }}});
}

void BM_Program_ConvertSpreadFolder(benchmark::State& state) {
  Profile& p = Shared();
  ReportProgramRun(state,
                   {"--action=convert", "--type=history", "--source=" + text::ToUtf8(p.spread_folder())},
                   {{p.store0(), [] { return KeptOf(kSpreadVisits, kSpreadSpan); }}});
}

BENCHMARK(BM_Floor_OneFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Convert_OneFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Program_ConvertOneFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Program_ConvertAllThreeFolders)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Program_ConvertSpreadFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
