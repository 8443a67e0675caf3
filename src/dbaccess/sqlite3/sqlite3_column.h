// Reading one column of the current row of a statement, shared by the
// connection's one-value queries and the reader. Internal to the wrapper.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbaccess/sqlite3/sqlite3_exception.h"
#include "dbaccess/sqlite3_include.h"

namespace vuzurur::sqlite::column {

// A null pointer from sqlite3_column_text/blob means NULL, an empty value or
// (only then with SQLITE_NOMEM set) an allocation failure.
inline void CheckNoMemory(sqlite3_stmt* stmt) {
  sqlite3* db = sqlite3_db_handle(stmt);
  if (sqlite3_errcode(db) == SQLITE_NOMEM) ThrowError(db, SQLITE_NOMEM);
}

inline int32_t Int(sqlite3_stmt* stmt, int col) { return sqlite3_column_int(stmt, col); }
inline int64_t Int64(sqlite3_stmt* stmt, int col) { return sqlite3_column_int64(stmt, col); }
inline double Double(sqlite3_stmt* stmt, int col) { return sqlite3_column_double(stmt, col); }

// The text as SQLite holds it for the current row: valid until the statement
// steps, resets or is finalised.
inline std::string_view StringView(sqlite3_stmt* stmt, int col) {
  const unsigned char* p = sqlite3_column_text(stmt, col);
  const int n = sqlite3_column_bytes(stmt, col);
  if (!p) {
    CheckNoMemory(stmt);
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

inline std::string String(sqlite3_stmt* stmt, int col) { return std::string(StringView(stmt, col)); }

inline std::u16string String16(sqlite3_stmt* stmt, int col) {
  const void* p = sqlite3_column_text16(stmt, col);
  const int n = sqlite3_column_bytes16(stmt, col);
  if (!p) {
    CheckNoMemory(stmt);
    return {};
  }
  return std::u16string(static_cast<const char16_t*>(p), static_cast<size_t>(n) / sizeof(char16_t));
}

inline std::string Blob(sqlite3_stmt* stmt, int col) {
  const void* p = sqlite3_column_blob(stmt, col);
  const int n = sqlite3_column_bytes(stmt, col);
  if (!p) {
    CheckNoMemory(stmt);
    return {};
  }
  return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

}  // namespace vuzurur::sqlite::column
