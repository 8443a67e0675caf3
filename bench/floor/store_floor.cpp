// The floor of a store's write: the rows one table of a store holds, written
// by a plain program into a fresh encrypted database of the same shape (the
// table's own CREATE statement and its indexes), in one transaction, in the
// table's row order. What a conversion that wrote the same table needs beyond
// this is its own cost.
//
//   store_floor STORE PASSWORD TABLE [SCRATCH_FOLDER [WHERE]]
//
// TABLE "-" takes the table with the most rows. PASSWORD "@bookmark" is the
// bookmark stores' password as the program reads it from the current user's
// common settings (so that the script never holds it).
// Prints one line: "TABLE: N rows, B bytes, floor M ms" (the write alone,
// the key derivation of the new file included, reading the rows not).
// With WHERE, a second line "count: N" gives the rows of TABLE that match it.
#include "base/data_manager.h"
#include "dbaccess/sqlite3_include.h"
#include "platform/text.h"
#include "settings/default_settings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Value {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;
};

std::string BookmarkStorePassword() {
  std::u16string root;
  return base::GetUserStorePath(root) ? text::ToUtf8(settings::BookmarkStorePasswordInFile(root))
                                          : text::ToUtf8(settings::kBookmarkStorePasswordDefault);
}

int Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "store_floor: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no database");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: store_floor STORE PASSWORD TABLE [SCRATCH_FOLDER]\n");
    return 2;
  }
  const std::string store = argv[1];
  const std::string password = std::string(argv[2]) == "@bookmark" ? BookmarkStorePassword() : argv[2];
  std::string table = argv[3];
  const std::string scratch = std::string(argc > 4 ? argv[4] : "/tmp") + "/store_floor.db";
  std::remove(scratch.c_str());
  std::remove((scratch + "-journal").c_str());

  sqlite3* in = nullptr;
  // Read-write: a journal a cut run left is rolled back first.
  if (sqlite3_open_v2(store.c_str(), &in, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return Fail(in, "open");
  if (!password.empty()) sqlite3_key(in, password.data(), static_cast<int>(password.size()));
  if (table == "-") {
    sqlite3_stmt* tables = nullptr;
    if (sqlite3_prepare_v2(in, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%';", -1,
                           &tables, nullptr) != SQLITE_OK) {
      return Fail(in, "tables");
    }
    int64_t most = -1;
    while (sqlite3_step(tables) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
      sqlite3_stmt* count = nullptr;
      if (sqlite3_prepare_v2(in, ("SELECT count(*) FROM \"" + name + "\";").c_str(), -1, &count, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) > most) {
        most = sqlite3_column_int64(count, 0);
        table = name;
      }
      sqlite3_finalize(count);
    }
    sqlite3_finalize(tables);
  }
  std::string matching;
  if (argc > 5) {
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(in, ("SELECT count(*) FROM \"" + table + "\" WHERE " + argv[5] + ";").c_str(), -1, &count,
                           nullptr) != SQLITE_OK ||
        sqlite3_step(count) != SQLITE_ROW) {
      return Fail(in, "count");
    }
    matching = std::to_string(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
  }
  // The table's shape: its statement and those of its indexes.
  std::vector<std::string> shape;
  sqlite3_stmt* schema = nullptr;
  if (sqlite3_prepare_v2(in, "SELECT sql FROM sqlite_master WHERE tbl_name = ?1 AND sql IS NOT NULL ORDER BY type DESC;",
                         -1, &schema, nullptr) != SQLITE_OK) {
    return Fail(in, "schema");
  }
  sqlite3_bind_text(schema, 1, table.c_str(), -1, SQLITE_STATIC);
  while (sqlite3_step(schema) == SQLITE_ROW) shape.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)));
  sqlite3_finalize(schema);
  if (shape.empty()) return Fail(in, "no such table");

  // The rows, in the table's order.
  std::vector<std::vector<Value>> rows;
  size_t bytes = 0;
  int columns = 0;
  sqlite3_stmt* read = nullptr;
  if (sqlite3_prepare_v2(in, ("SELECT * FROM \"" + table + "\";").c_str(), -1, &read, nullptr) != SQLITE_OK) {
    return Fail(in, "read");
  }
  columns = sqlite3_column_count(read);
  while (sqlite3_step(read) == SQLITE_ROW) {
    std::vector<Value> row(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      Value& v = row[static_cast<size_t>(c)];
      v.type = sqlite3_column_type(read, c);
      if (v.type == SQLITE_INTEGER) v.integer = sqlite3_column_int64(read, c);
      if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(read, c);
      if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
        const void* data = v.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(read, c))
                                                 : sqlite3_column_blob(read, c);
        const int size = sqlite3_column_bytes(read, c);
        v.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(size));
        bytes += static_cast<size_t>(size);
      } else {
        bytes += 8;
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(read);
  sqlite3_close(in);

  const auto begin = std::chrono::steady_clock::now();
  sqlite3* out = nullptr;
  if (sqlite3_open_v2(scratch.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    return Fail(out, "create");
  }
  if (!password.empty()) sqlite3_key(out, password.data(), static_cast<int>(password.size()));
  sqlite3_exec(out, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
  for (const std::string& sql : shape) {
    if (sqlite3_exec(out, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(out, "shape");
  }
  std::string insert = "INSERT INTO \"" + table + "\" VALUES (";
  for (int c = 0; c < columns; ++c) insert += c ? ",?" : "?";
  insert += ");";
  sqlite3_stmt* write = nullptr;
  if (sqlite3_exec(out, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(out, insert.c_str(), -1, &write, nullptr) != SQLITE_OK) {
    return Fail(out, "insert");
  }
  for (const auto& row : rows) {
    for (int c = 0; c < columns; ++c) {
      const Value& v = row[static_cast<size_t>(c)];
      switch (v.type) {
        case SQLITE_INTEGER: sqlite3_bind_int64(write, c + 1, v.integer); break;
        case SQLITE_FLOAT: sqlite3_bind_double(write, c + 1, v.real); break;
        case SQLITE_TEXT:
          sqlite3_bind_text(write, c + 1, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
          break;
        case SQLITE_BLOB:
          sqlite3_bind_blob(write, c + 1, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
          break;
        default: sqlite3_bind_null(write, c + 1); break;
      }
    }
    if (sqlite3_step(write) != SQLITE_DONE) return Fail(out, "row");
    sqlite3_reset(write);
  }
  sqlite3_finalize(write);
  if (sqlite3_exec(out, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(out, "commit");
  sqlite3_close(out);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
  std::remove(scratch.c_str());
  std::printf("%s: %zu rows, %zu bytes, floor %lld ms\n", table.c_str(), rows.size(), bytes,
              static_cast<long long>(ms));
  if (!matching.empty()) std::printf("count: %s\n", matching.c_str());
  return 0;
}
