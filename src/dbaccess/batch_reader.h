// The batch readers behind IDBBatchReader: one over a running query, and the
// one of null mode that stands for an empty result.
#pragma once

#include <memory>
#include <string_view>

#include "dbaccess/db_sync_operator.h"

namespace vuzurur {

namespace sqlite {
class Sqlite3Command;
class Sqlite3Connection;
class Sqlite3Reader;
}  // namespace sqlite

class CDBBatchReader : public IDBBatchReader {
 public:
  CDBBatchReader() = default;
  ~CDBBatchReader() override;

  // Prepares `sql` on the connection and starts reading it, closing any query
  // started before. False when the statement does not prepare.
  bool Start(sqlite::Sqlite3Connection& connection, std::u16string_view sql) noexcept;
  // Starts reading a command prepared elsewhere (a binder's).
  bool Start(std::shared_ptr<sqlite::Sqlite3Command> command) noexcept;

  bool Read() override;
  int32_t GetInt(int col, bool* ok) override;
  int64_t GetInt64(int col, bool* ok) override;
  double GetDouble(int col, bool* ok) override;
  std::string GetString(int col, bool* ok) override;
  std::string_view GetStringView(int col, bool* ok) override;
  std::u16string GetString16(int col, bool* ok) override;
  std::string GetBlob(int col, bool* ok) override;
  std::u16string GetColumnName16(int col, bool* ok) override;
  bool Close() override;
  bool Failed() const override { return failed_; }

 private:
  template <typename T, typename Getter>
  T Value(bool* ok, Getter get) noexcept;

  // The reader uses the command: it is declared after it and released first.
  std::shared_ptr<sqlite::Sqlite3Command> command_;
  std::shared_ptr<sqlite::Sqlite3Reader> reader_;
  bool failed_ = false;
};

class CDBBatchReaderNullOP : public IDBBatchReader {
 public:
  bool Read() override { return false; }
  int32_t GetInt(int col, bool* ok) override;
  int64_t GetInt64(int col, bool* ok) override;
  double GetDouble(int col, bool* ok) override;
  std::string GetString(int col, bool* ok) override;
  std::string_view GetStringView(int col, bool* ok) override;
  std::u16string GetString16(int col, bool* ok) override;
  std::string GetBlob(int col, bool* ok) override;
  std::u16string GetColumnName16(int col, bool* ok) override;
  bool Close() override { return true; }
};

}  // namespace vuzurur
