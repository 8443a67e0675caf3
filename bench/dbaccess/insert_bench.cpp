// Writing 100 000 history-like rows in one transaction into an encrypted
// database: through the layer's binder, and through the SQLCipher C API
// directly, in the same run. The layer should stay within 1.2x of the raw
// figure.
//
// Each iteration starts from a fresh file; opening it, keying it and creating
// the table are outside the timed part, which is BEGIN, the inserts and
// COMMIT.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbaccess/db_sync_operator.h"
#include "dbaccess/sqlite3_include.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

constexpr int kRows = 100000;
const std::string kPassword = "5f77dcd50a69b57a5f174e66c8fa5272";

// The UNIQUE(url, accday) constraint gives the table a second index, so each insert updates that
// index as well as the table itself.
constexpr char16_t kCreate[] =
    u"CREATE TABLE history(id INTEGER PRIMARY KEY NOT NULL, guid LONGVARCHAR, url LONGVARCHAR, accday INTEGER,"
    u" title LONGVARCHAR, domain LONGVARCHAR, acctime INTEGER, hitcount INTEGER NOT NULL DEFAULT 1,"
    u" UNIQUE(url, accday));";
// The id is left out, so SQLite assigns it. The seven placeholders are bound by position, and both
// benchmarks must keep to this column order.
constexpr char16_t kInsert[] =
    u"INSERT INTO history(guid, url, accday, title, domain, acctime, hitcount) VALUES(?, ?, ?, ?, ?, ?, ?);";

struct Row {
  std::u16string guid, url, title, domain;
  int64_t accday, acctime;
  int32_t hitcount;
};

// Built once on the first call and kept until exit, so both benchmarks write identical rows and
// the raw one can bind pointers into them without copies.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      // Four groups of eight hex digits plus the terminating NUL fill the 33 bytes exactly.
      char guid[33];
      // Unsigned arithmetic wraps instead of overflowing. Row 1 gives 9e3779b1, 5bd1e994, 00009e37
      // and 00000008.
      std::snprintf(guid, sizeof guid, "%08x%08x%08x%08x", i * 2654435761u, i ^ 0x5bd1e995u, i * 40503u, i + 7u);
      const std::string host = "www.site" + std::to_string(i % 997) + ".example.com";
      // The row number is part of the url, so no two rows collide on (url, accday). Days advance
      // every 5000 rows, from 19000 to 19019, and hit counts cycle from 1 to 5.
      out.push_back(Row{text::FromAscii(guid),
                        text::FromAscii("https://" + host + "/articles/" + std::to_string(i) + "?ref=home&page=2"),
                        u"Überschrift Nummer " + text::FromAscii(std::to_string(i)) + u" – eine Seite",
                        text::FromAscii(host), 19000 + i / 5000, 1641600000 + int64_t{i} * 17, 1 + i % 5});
    }
    return out;
  }();
  return rows;
}

// Removes the database and any leftover rollback journal, since SQLite could otherwise try to
// apply an old journal to the new file.
std::string FreshPath(const qvtest::TempEnvironment& env, const char* name) {
  const std::string path = env.root() + "/" + name;
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  return path;
}

void BM_InsertThroughLayer(benchmark::State& state) {
  qvtest::TempEnvironment env;
  // Fetched before the loop, so generating the rows is never timed.
  const std::vector<Row>& rows = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    const std::u16string path = text::FromUtf8(FreshPath(env, "layer.db"));
    vuzurur::DBSyncOperatorPtr op = vuzurur::CreateDBSyncOperator();
    if (!op->Open(path, kPassword, 0) || !op->Execute(kCreate)) state.SkipWithError("setup failed");
    state.ResumeTiming();

    bool ok = op->BeginTransaction();
    for (const Row& r : rows) {
      // A binder is requested for every row from the same SQL text, so that per-row cost is part
      // of the layer's figure. Its indexes start at 0, while the C API's start at 1.
      auto binder = op->CreateBinder(kInsert);
      binder->BindString16(0, r.guid);
      binder->BindString16(1, r.url);
      binder->BindInt64(2, r.accday);
      binder->BindString16(3, r.title);
      binder->BindString16(4, r.domain);
      binder->BindInt64(5, r.acctime);
      binder->BindInt(6, r.hitcount);
      // Execute stands on the left of && so that it still runs after an earlier failure; the
      // failure stays recorded in ok.
      ok = binder->Execute() && ok;
    }
    ok = op->Commit() && ok;

    state.PauseTiming();
    if (!ok) state.SkipWithError("insert failed");
    op->Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The length is in bytes, hence the factor of two per code unit. SQLITE_STATIC makes SQLite keep
// the pointer instead of copying, so the string must outlive the binding.
void BindText16(sqlite3_stmt* stmt, int index, const std::u16string& s) {
  sqlite3_bind_text16(stmt, index, s.data(), static_cast<int>(s.size() * sizeof(char16_t)), SQLITE_STATIC);
}

void BM_InsertThroughRawApi(benchmark::State& state) {
  qvtest::TempEnvironment env;
  const std::vector<Row>& rows = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = FreshPath(env, "raw.db");
    sqlite3* db = nullptr;
    // The key has to be set right after opening, before any statement touches the file. The &&
    // chain stops at the first step that fails.
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              sqlite3_key(db, kPassword.data(), static_cast<int>(kPassword.size())) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, text::ToUtf8(kCreate).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) state.SkipWithError("setup failed");
    state.ResumeTiming();

    sqlite3_stmt* stmt = nullptr;
    // The statement is prepared once, inside the timed part, and reused for all rows.
    ok = sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare16_v2(db, kInsert, -1, &stmt, nullptr) == SQLITE_OK;
    for (const Row& r : rows) {
      BindText16(stmt, 1, r.guid);
      BindText16(stmt, 2, r.url);
      sqlite3_bind_int64(stmt, 3, r.accday);
      BindText16(stmt, 4, r.title);
      BindText16(stmt, 5, r.domain);
      sqlite3_bind_int64(stmt, 6, r.acctime);
      sqlite3_bind_int(stmt, 7, r.hitcount);
      ok = sqlite3_step(stmt) == SQLITE_DONE && ok;
      // A stepped statement must be reset before it can be bound again. Clearing the bindings also
      // drops the pointers into the row just written.
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    // Finalized before the close, because sqlite3_close refuses a connection that still has open
    // statements.
    sqlite3_finalize(stmt);
    ok = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;

    state.PauseTiming();
    if (!ok) state.SkipWithError("insert failed");
    sqlite3_close(db);
    state.ResumeTiming();
  }
  // Turns the timing into rows per second, the figure to compare between the two benchmarks.
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_InsertThroughRawApi)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InsertThroughLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
