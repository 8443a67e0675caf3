// A forward-only cursor over the rows of a running command. Column indexes
// count from 0. Failing calls throw Sqlite3Exception; reading a value needs a
// current row.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3_stmt;

namespace vuzurur::sqlite {

class Sqlite3Database;

class Sqlite3Reader {
 public:
  // Made by Sqlite3Command::executereader over the command's statement. Owns
  // neither: the command keeps both alive and must outlive the reader.
  Sqlite3Reader(Sqlite3Database* database, sqlite3_stmt* stmt) noexcept : database_(database), stmt_(stmt) {}

  // Moves to the next row; false at the end. Once the end was reached (or a
  // step failed) it stays false.
  bool read();
  int32_t getint(int col);
  int64_t getint64(int col);
  double getdouble(int col);
  std::string getstring(int col);  // UTF-8
  std::string_view getstringview(int col);  // UTF-8, valid until the next read
  std::u16string getstring16(int col);
  std::string getblob(int col);
  // Needs no current row.
  std::u16string getcolname16(int col);
  // Finishes the query; the reader reads nothing afterwards.
  void close();

 private:
  struct Cell;
  Cell current(int col) const;
  // The statement while the reader is open and its connection too; throws
  // otherwise.
  sqlite3_stmt* checked_statement() const;

  Sqlite3Database* database_;
  sqlite3_stmt* stmt_;  // null once closed
  bool has_row_ = false;
  bool finished_ = false;
};

}  // namespace vuzurur::sqlite
