// The binders behind ISqlBinder: one over a prepared statement, and the one
// of null mode that ignores everything.
#pragma once

#include <memory>
#include <string_view>

#include "dbaccess/db_sync_operator.h"

namespace vuzurur {

namespace sqlite {
class Sqlite3Command;
class Sqlite3Connection;
}  // namespace sqlite

class CSqlBinder : public ISqlBinder {
 public:
  // Prepares `sql`; when that fails the binder has no statement.
  CSqlBinder(sqlite::Sqlite3Connection& connection, std::u16string_view sql) noexcept;

  bool prepared() const noexcept { return command_ != nullptr; }

  void BindString16(int index, std::u16string_view value) override;
  void BindString(int index, std::string_view value) override;
  void BindBlob(int index, const void* bytes, int length) override;
  void BindText16(int index, const char16_t* text, int length) override;
  void BindText(int index, const char* text, int length) override;
  void BindDouble(int index, double value) override;
  void BindInt64(int index, int64_t value) override;
  void BindInt(int index, int32_t value) override;
  bool Execute() override;
  std::shared_ptr<IDBBatchReader> ExecuteReader() override;

 private:
  template <typename Bind>
  void Forward(int index, Bind bind) noexcept;

  // Absent when preparation failed or after the statement ran.
  std::shared_ptr<sqlite::Sqlite3Command> command_;
};

class CSqlBinderNullOP : public ISqlBinder {
 public:
  void BindString16(int, std::u16string_view) override {}
  void BindString(int, std::string_view) override {}
  void BindBlob(int, const void*, int) override {}
  void BindText16(int, const char16_t*, int) override {}
  void BindText(int, const char*, int) override {}
  void BindDouble(int, double) override {}
  void BindInt64(int, int64_t) override {}
  void BindInt(int, int32_t) override {}
  bool Execute() override { return true; }
  std::shared_ptr<IDBBatchReader> ExecuteReader() override;
};

}  // namespace vuzurur
