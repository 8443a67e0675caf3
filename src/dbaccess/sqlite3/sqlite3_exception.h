// The one exception type of the SQLite wrapper. what() is SQLite's own error
// text; code() is SQLite's primary result code.
#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

namespace vuzurur::sqlite {

class Sqlite3Exception : public std::runtime_error {
 public:
  Sqlite3Exception(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

  int code() const noexcept { return code_; }
  // The key does not fit the file, or the file is no database at all
  // ("file is encrypted or is not a database").
  bool IsNotADatabase() const noexcept;

 private:
  int code_;
};

// Throws the connection's last error, or `code` with SQLite's text for it when
// there is no connection.
[[noreturn]] void ThrowError(sqlite3* db, int code);
// Throws a failure of the wrapper itself (misuse), with `message`.
[[noreturn]] void ThrowMisuse(const char* message);

}  // namespace vuzurur::sqlite
