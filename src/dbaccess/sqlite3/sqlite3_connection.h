// One SQLite connection. Every failing call throws Sqlite3Exception with
// SQLite's error text. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace vuzurur::sqlite {

class Sqlite3Database;

class Sqlite3Connection {
 public:
  Sqlite3Connection() = default;
  // Closes; never throws.
  ~Sqlite3Connection();
  Sqlite3Connection(const Sqlite3Connection&) = delete;
  Sqlite3Connection& operator=(const Sqlite3Connection&) = delete;

  // Opens the file (created when missing) for reading and writing, closing
  // an open one first.
  void open(const std::u16string& path);
  // May be called when not open; it may be opened again afterwards.
  void close();
  bool is_open() const noexcept;

  void setbusytimeout(int milliseconds);

  // Keys the connection right after open: the file is read and written
  // encrypted under `password`. A file not encrypted with it makes the next
  // statement fail with "file is encrypted or is not a database".
  void SetAccessPassword(std::string_view password);
  // Changes the key of the open database to `password`. A keyed database is
  // re-keyed in place. A plain one is encrypted: its content is exported into
  // an encrypted copy beside it, which then replaces the file atomically, and
  // the connection is reopened on it with the key. Until the replacement the
  // plain file is not written; when anything fails before it, it stays as it
  // was (and the connection may be closed).
  void ResetAccessPassword(std::string_view password);

  // Runs every statement of `sql` in order.
  void executenonquery(std::u16string_view sql);
  // The first column of the first row; throws "nothing to read" when the
  // query has no row.
  int32_t executeint(std::u16string_view sql);
  int64_t executeint64(std::u16string_view sql);
  double executedouble(std::u16string_view sql);
  std::string executestring(std::u16string_view sql);  // UTF-8
  std::u16string executestring16(std::u16string_view sql);
  std::string executeblob(std::u16string_view sql);

  // The raw handle, null when not open. Owned by the connection.
  sqlite3* handle() const noexcept;
  // The shared handle for commands made on this connection; null when not
  // open.
  const std::shared_ptr<Sqlite3Database>& database() const noexcept { return database_; }

 private:
  sqlite3* checked_handle() const;
  void OpenNative();
  void EncryptPlainDatabase(std::string_view password);

  std::shared_ptr<Sqlite3Database> database_;
  std::u16string native_path_;  // the file's own path on this platform
  int busy_timeout_ms_ = 0;
  bool keyed_ = false;
};

}  // namespace vuzurur::sqlite
