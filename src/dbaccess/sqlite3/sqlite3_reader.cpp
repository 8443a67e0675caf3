#include "dbaccess/sqlite3/sqlite3_reader.h"

#include "dbaccess/sqlite3/sqlite3_column.h"
#include "dbaccess/sqlite3/sqlite3_command.h"
#include "dbaccess/sqlite3/sqlite3_database.h"
#include "dbaccess/sqlite3/sqlite3_exception.h"
#include "dbaccess/sqlite3_include.h"

namespace vuzurur::sqlite {

struct Sqlite3Reader::Cell {
  sqlite3_stmt* stmt;
  int col;
};

bool Sqlite3Reader::read() {
  if (!command_ || finished_) return false;
  sqlite3_stmt* stmt = command_->checked_statement();
  has_row_ = false;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    has_row_ = true;
    return true;
  }
  // Stepping again after the end would start the query over.
  finished_ = true;
  if (rc == SQLITE_DONE) return false;
  ThrowError(command_->database_->handle(), rc);
}

Sqlite3Reader::Cell Sqlite3Reader::current(int col) const {
  if (!command_) ThrowMisuse("reader is closed");
  sqlite3_stmt* stmt = command_->checked_statement();
  if (!has_row_) ThrowMisuse("no current row");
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
  if (!command_) ThrowMisuse("reader is closed");
  sqlite3_stmt* stmt = command_->checked_statement();
  if (col < 0 || col >= sqlite3_column_count(stmt)) ThrowError(nullptr, SQLITE_RANGE);
  const void* name = sqlite3_column_name16(stmt, col);
  if (!name) ThrowError(nullptr, SQLITE_NOMEM);
  return std::u16string(static_cast<const char16_t*>(name));
}

void Sqlite3Reader::close() {
  if (!command_) return;
  Sqlite3Command* command = command_;
  command_ = nullptr;
  has_row_ = false;
  finished_ = true;
  // After the connection's close its statements are reset already.
  if (command->database_->is_open()) sqlite3_reset(command->stmt_);
}

}  // namespace vuzurur::sqlite
