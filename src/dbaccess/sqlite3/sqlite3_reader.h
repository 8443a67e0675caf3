// A forward-only cursor over the rows of a running command. Column indexes
// count from 0. Failing calls throw Sqlite3Exception; reading a value needs a
// current row.
#pragma once

#include <cstdint>
#include <string>

namespace vuzurur::sqlite {

class Sqlite3Command;

class Sqlite3Reader {
 public:
  // Does not own `command`, which must outlive the reader.
  explicit Sqlite3Reader(Sqlite3Command* command) noexcept : command_(command) {}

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

  Sqlite3Command* command_;  // null once closed
  bool has_row_ = false;
  bool finished_ = false;
};

}  // namespace vuzurur::sqlite
