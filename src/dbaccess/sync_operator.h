// CDBSyncOperator: one database connection with operations that never throw.
// Every exception of the SQLite wrapper is caught here and becomes a false
// result, an empty value or a null reader. Not thread-safe: one thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbaccess/db_sync_operator.h"

namespace vuzurur {

namespace sqlite {
class Sqlite3Connection;
class Sqlite3Transaction;
}  // namespace sqlite

class CDBSyncOperator {
 public:
  CDBSyncOperator() noexcept;
  // Closes when open.
  ~CDBSyncOperator();
  CDBSyncOperator(const CDBSyncOperator&) = delete;
  CDBSyncOperator& operator=(const CDBSyncOperator&) = delete;

  // See IDBSyncOperator for what each operation does. Without an open
  // connection every operation but Close reports failure.
  bool Open(const std::u16string& path, const std::string& password, int busy_timeout_ms) noexcept;
  bool Close() noexcept;
  bool IsTableExist(std::u16string_view table) noexcept;
  bool Execute(std::u16string_view sql) noexcept { return ExecuteNonQuery(sql, nullptr); }
  bool DropTable(std::u16string_view table) noexcept;
  bool ExecuteInt(std::u16string_view sql, int32_t& out) noexcept;
  bool ExecuteInt64(std::u16string_view sql, int64_t& out) noexcept;
  bool ExecuteDouble(std::u16string_view sql, double& out) noexcept;
  bool ExecuteString16(std::u16string_view sql, std::u16string& out) noexcept;
  bool ExecuteString(std::u16string_view sql, std::string& out) noexcept;
  bool ExecuteBlob(std::u16string_view sql, std::string& out) noexcept;
  std::shared_ptr<IDBBatchReader> ExecuteReader(std::u16string_view sql) noexcept;
  bool BeginTransaction() noexcept;
  bool Commit() noexcept;
  bool Rollback() noexcept;
  bool ExecuteNonQuery(std::u16string_view sql, int32_t* changes) noexcept;
  std::shared_ptr<ISqlBinder> CreateBinder(std::u16string_view sql) noexcept;
  bool ClearTable(std::u16string_view table) noexcept;

  bool is_open() const noexcept { return open_; }

 private:
  // Opens and keys the connection; throws the wrapper's exceptions.
  void OpenConnection(const std::u16string& path, const std::string& password, int busy_timeout_ms);
  // Opens a plain database and encrypts it under `password`; throws.
  void OpenAndEncrypt(const std::u16string& path, const std::string& password, int busy_timeout_ms);
  template <typename T, typename Query>
  bool ExecuteValue(std::u16string_view sql, T& out, Query query) noexcept;

  bool open_ = false;
  // Created by the first Open, freed by Close or a failed Open.
  std::unique_ptr<sqlite::Sqlite3Connection> connection_;
  // The last transaction begun; it stays until the next begin or the close.
  // Declared after the connection it uses, so it goes first.
  std::unique_ptr<sqlite::Sqlite3Transaction> transaction_;
};

}  // namespace vuzurur
