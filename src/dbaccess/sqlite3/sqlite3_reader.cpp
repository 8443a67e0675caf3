/*
 * Steps through the rows of a borrowed statement and hands out column values. read() advances and
 * sets has_row_; the value getters go through current(), which checks the reader, the connection,
 * the row and the index before SQLite is asked for a value. close() resets the statement but does
 * not finalize it, because the command still owns it.
 */
#include "dbaccess/sqlite3/sqlite3_reader.h"

#include "dbaccess/sqlite3/sqlite3_column.h"
#include "dbaccess/sqlite3/sqlite3_database.h"
#include "dbaccess/sqlite3/sqlite3_exception.h"
#include "dbaccess/sqlite3_include.h"

namespace vuzurur::sqlite {

struct Sqlite3Reader::Cell {
  sqlite3_stmt* stmt;
  int col;
};

sqlite3_stmt* Sqlite3Reader::checked_statement() const {
  if (!stmt_) ThrowMisuse("reader is closed");
  if (!database_->is_open()) ThrowMisuse("database is not open");
  return stmt_;
}

bool Sqlite3Reader::read() {
  // A closed or finished reader answers false even when the connection is gone; only a live one
  // reaches the check that throws.
  if (!stmt_ || finished_) return false;
  sqlite3_stmt* stmt = checked_statement();
  // Cleared before the step, so a failed step leaves no row to read from.
  has_row_ = false;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    has_row_ = true;
    return true;
  }
  // Stepping again after the end would start the query over.
  finished_ = true;
  if (rc == SQLITE_DONE) return false;
  ThrowError(database_->handle(), rc);
}

Sqlite3Reader::Cell Sqlite3Reader::current(int col) const {
  sqlite3_stmt* stmt = checked_statement();
  if (!has_row_) ThrowMisuse("no current row");
  // With a current row this count is its number of columns: of 3 columns, indexes 0 to 2 pass and
  // 3 throws SQLITE_RANGE. SQLite itself has recorded no error here, hence the null handle.
  if (col < 0 || col >= sqlite3_data_count(stmt)) ThrowError(nullptr, SQLITE_RANGE);
  return Cell{stmt, col};
}

int32_t Sqlite3Reader::getint(int col) {
  const Cell c = current(col);
  return column::Int(c.stmt, c.col);
}

int64_t Sqlite3Reader::getint64(int col) {
  const Cell c = current(col);
  return column::Int64(c.stmt, c.col);
}

double Sqlite3Reader::getdouble(int col) {
  const Cell c = current(col);
  return column::Double(c.stmt, c.col);
}

std::string Sqlite3Reader::getstring(int col) {
  const Cell c = current(col);
  return column::String(c.stmt, c.col);
}

std::string_view Sqlite3Reader::getstringview(int col) {
  const Cell c = current(col);
  return column::StringView(c.stmt, c.col);
}

std::u16string Sqlite3Reader::getstring16(int col) {
  const Cell c = current(col);
  return column::String16(c.stmt, c.col);
}

std::string Sqlite3Reader::getblob(int col) {
  const Cell c = current(col);
  return column::Blob(c.stmt, c.col);
}

std::u16string Sqlite3Reader::getcolname16(int col) {
  sqlite3_stmt* stmt = checked_statement();
  // Names belong to the prepared statement, so the limit is its column count, known before the
  // first read.
  if (col < 0 || col >= sqlite3_column_count(stmt)) ThrowError(nullptr, SQLITE_RANGE);
  const void* name = sqlite3_column_name16(stmt, col);
  if (!name) ThrowError(nullptr, SQLITE_NOMEM);
  return std::u16string(static_cast<const char16_t*>(name));
}

void Sqlite3Reader::close() {
  if (!stmt_) return;
  sqlite3_stmt* stmt = stmt_;
  stmt_ = nullptr;
  has_row_ = false;
  finished_ = true;
  // After the connection's close its statements are reset already.
  if (database_->is_open()) sqlite3_reset(stmt);
}

}  // namespace vuzurur::sqlite
