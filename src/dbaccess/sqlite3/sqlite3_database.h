// The raw SQLite handle of one open connection, shared by the connection and
// every command made on it, with a small cache of prepared statements.
//
// Commands and readers may outlive the connection's close: Close() resets the
// statements still out, so no read lock is held, and closes the handle
// "zombie" style (sqlite3_close_v2): SQLite frees it when the last of those
// statements is finalized. Users check is_open() before touching a statement.
//
// Thread-safe: the cache and the open state are guarded by one mutex.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vuzurur::sqlite {

class Sqlite3Database {
 public:
  // Takes ownership of an opened handle.
  explicit Sqlite3Database(sqlite3* db) noexcept : db_(db) {}
  ~Sqlite3Database() { Close(); }
  Sqlite3Database(const Sqlite3Database&) = delete;
  Sqlite3Database& operator=(const Sqlite3Database&) = delete;

  // Null once closed.
  sqlite3* handle() const noexcept { return open_.load(std::memory_order_acquire) ? db_ : nullptr; }
  bool is_open() const noexcept { return open_.load(std::memory_order_acquire); }

  // A prepared statement for the first statement of `sql`, reused from the
  // cache when one is there. Throws Sqlite3Exception. With `text`, the SQL
  // text the cache kept is moved there (or `sql` is copied there), ready to
  // be handed back with the statement without another copy.
  sqlite3_stmt* Acquire(std::u16string_view sql, std::u16string* text = nullptr);
  // Hands a statement from Acquire back: reset, bindings cleared and kept for
  // reuse (or finalized when the cache is full or the handle closed).
  void Release(std::u16string_view sql, sqlite3_stmt* stmt) noexcept;
  void Release(std::u16string&& sql, sqlite3_stmt* stmt) noexcept;

  // Finalizes the cached statements, resets the others and closes the handle.
  // Returns SQLite's result code.
  int Close() noexcept;

 private:
  struct Cached {
    std::u16string sql;
    sqlite3_stmt* stmt;
  };
  static constexpr size_t kCacheSize = 16;
  // Release's work; `sql` is moved into the cache when the statement is kept.
  void Keep(std::u16string_view view, std::u16string* owned, sqlite3_stmt* stmt) noexcept;

  sqlite3* const db_;
  std::atomic<bool> open_{true};

  // State below is protected by mutex_.
  std::mutex mutex_;
  std::vector<Cached> cache_;  // least recently released first
};

}  // namespace vuzurur::sqlite

namespace vuzurur::sqlite {

// A statement borrowed from a Sqlite3Database for one call; `sql` must stay
// valid while the lease lives.
class StatementLease {
 public:
  StatementLease(Sqlite3Database& database, std::u16string_view sql)
      : database_(database), sql_(sql), stmt_(database.Acquire(sql)) {}
  ~StatementLease() { database_.Release(sql_, stmt_); }
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;

  sqlite3_stmt* get() const noexcept { return stmt_; }

 private:
  Sqlite3Database& database_;
  std::u16string_view sql_;
  sqlite3_stmt* stmt_;
};

}  // namespace vuzurur::sqlite
