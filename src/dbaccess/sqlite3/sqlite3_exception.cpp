#include "dbaccess/sqlite3/sqlite3_exception.h"

#include <cstring>

#include "dbaccess/sqlite3_include.h"

namespace vuzurur::sqlite {

namespace {
constexpr char kNotADatabase[] = "file is encrypted or is not a database";
}  // namespace

bool Sqlite3Exception::IsNotADatabase() const noexcept {
  return (code_ & 0xff) == SQLITE_NOTADB || std::strcmp(what(), kNotADatabase) == 0;
}

void ThrowError(sqlite3* db, int code) {
  const int primary = code & 0xff;
  // sqlite3_errmsg describes the connection's most recent failure; when the
  // code came from elsewhere (a closed handle) the code's own text is used.
  const char* message = (db && (sqlite3_errcode(db) & 0xff) == primary) ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw Sqlite3Exception(code, message ? message : "unknown error");
}

void ThrowMisuse(const char* message) { throw Sqlite3Exception(SQLITE_MISUSE, message); }

}  // namespace vuzurur::sqlite
