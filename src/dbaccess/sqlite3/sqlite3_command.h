// One prepared statement on a connection. Parameter indexes count from 1.
// Failing calls throw Sqlite3Exception. The command keeps the connection's
// handle alive; once the connection is closed every call throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace vuzurur::sqlite {

class Sqlite3Connection;
class Sqlite3Database;
class Sqlite3Reader;

class Sqlite3Command {
 public:
  // Prepares the first statement of `sql`.
  Sqlite3Command(Sqlite3Connection& connection, std::u16string_view sql);
  ~Sqlite3Command();
  Sqlite3Command(const Sqlite3Command&) = delete;
  Sqlite3Command& operator=(const Sqlite3Command&) = delete;

  void bind(int index);  // NULL
  void bind(int index, int32_t value);
  void bind(int index, int64_t value);
  void bind(int index, double value);
  void bind(int index, std::string_view utf8);
  void bind(int index, std::u16string_view utf16);
  void bind(int index, const void* bytes, int size);  // a blob; null `bytes` binds NULL

  // Runs the statement to its end.
  void executenonquery();
  // A reader over the statement's rows. The reader uses this command, which
  // must outlive it.
  Sqlite3Reader executereader();

 private:
  sqlite3_stmt* checked_statement() const;
  void check(int rc) const;

  std::shared_ptr<Sqlite3Database> database_;
  std::u16string sql_;
  sqlite3_stmt* stmt_ = nullptr;  // from database_'s cache, handed back on destruction
};

}  // namespace vuzurur::sqlite
