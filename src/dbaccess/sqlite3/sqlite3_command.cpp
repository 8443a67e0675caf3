/*
 * Runs one prepared statement borrowed from the database's cache: the constructor acquires it,
 * binds fill its parameters, stepping runs it and the destructor hands it back. Uses of the
 * statement first pass checked_statement, which throws once the connection has been closed. SQLite
 * result codes become exceptions through check or ThrowError.
 */
#include "dbaccess/sqlite3/sqlite3_command.h"

#include <climits>

#include "dbaccess/sqlite3/sqlite3_connection.h"
#include "dbaccess/sqlite3/sqlite3_database.h"
#include "dbaccess/sqlite3/sqlite3_exception.h"
#include "dbaccess/sqlite3/sqlite3_reader.h"
#include "dbaccess/sqlite3_include.h"

namespace vuzurur::sqlite {

// If this throws, the destructor does not run, so Release is only ever paired with an Acquire that
// succeeded.
Sqlite3Command::Sqlite3Command(Sqlite3Connection& connection, std::u16string_view sql)
    : database_(connection.database()) {
  if (!database_) ThrowMisuse("database is not open");
  stmt_ = database_->Acquire(sql, &sql_);
}

Sqlite3Command::~Sqlite3Command() { database_->Release(std::move(sql_), stmt_); }

// Holding database_ keeps the object alive but not open: the connection can close it while this
// command still exists, so openness is tested on each use.
sqlite3_stmt* Sqlite3Command::checked_statement() const {
  if (!database_->is_open()) ThrowMisuse("database is not open");
  return stmt_;
}

void Sqlite3Command::check(int rc) const {
  if (rc != SQLITE_OK) ThrowError(database_->handle(), rc);
}

void Sqlite3Command::bind(int index) { check(sqlite3_bind_null(checked_statement(), index)); }

void Sqlite3Command::bind(int index, int32_t value) { check(sqlite3_bind_int(checked_statement(), index, value)); }

void Sqlite3Command::bind(int index, int64_t value) {
  check(sqlite3_bind_int64(checked_statement(), index, value));
}

void Sqlite3Command::bind(int index, double value) {
  check(sqlite3_bind_double(checked_statement(), index, value));
}

void Sqlite3Command::bind(int index, std::string_view utf8) {
  sqlite3_stmt* stmt = checked_statement();
  if (utf8.size() > INT_MAX) check(SQLITE_TOOBIG);
  // A null pointer would bind NULL; an empty text stays an empty text.
  const char* data = utf8.data() ? utf8.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text, as the caller's buffer may be gone by the time
  // the statement steps.
  check(sqlite3_bind_text(stmt, index, data, static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

void Sqlite3Command::bind(int index, std::u16string_view utf16) {
  sqlite3_stmt* stmt = checked_statement();
  // The limit is in units, the length passed below in bytes: 1073741823 units give 2147483646
  // bytes, which still fits an int.
  if (utf16.size() > INT_MAX / sizeof(char16_t)) check(SQLITE_TOOBIG);
  const char16_t* data = utf16.data() ? utf16.data() : u"";
  check(sqlite3_bind_text16(stmt, index, data, static_cast<int>(utf16.size() * sizeof(char16_t)),
                            SQLITE_TRANSIENT));
}

void Sqlite3Command::bind(int index, const void* bytes, int size) {
  sqlite3_stmt* stmt = checked_statement();
  if (!bytes) {
    check(sqlite3_bind_null(stmt, index));
    return;
  }
  // check also serves to raise a fixed error code, so a negative size never reaches SQLite.
  if (size < 0) check(SQLITE_RANGE);
  // A zero-length blob: SQLite binds NULL for a null pointer only.
  check(sqlite3_bind_blob(stmt, index, bytes, size, SQLITE_TRANSIENT));
}

void Sqlite3Command::executenonquery() {
  sqlite3_stmt* stmt = checked_statement();
  // Rows are discarded: a statement yielding two rows steps three times, the last giving
  // SQLITE_DONE. Any other code, SQLITE_BUSY included, throws without a retry.
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) ThrowError(database_->handle(), rc);
  }
}

Sqlite3Reader Sqlite3Command::executereader() {
  return Sqlite3Reader(database_.get(), checked_statement());
}

}  // namespace vuzurur::sqlite
