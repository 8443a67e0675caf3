/*
 * Lends out the prepared statements of one SQLite handle and keeps up to 16 idle ones, looked up
 * by their SQL text. Acquire takes a statement out of the cache or prepares a new one, and both
 * Release forms return it through Keep, so a statement is not lent twice at a time. Once Close has
 * cleared open_, a returned statement is finalized instead of kept.
 */
#include "dbaccess/sqlite3/sqlite3_database.h"

#include <climits>

#include "dbaccess/sqlite3/sqlite3_exception.h"
#include "dbaccess/sqlite3_include.h"

namespace vuzurur::sqlite {

sqlite3_stmt* Sqlite3Database::Acquire(std::u16string_view sql, std::u16string* text) {
  {
    std::lock_guard lock(mutex_);
    if (!open_.load(std::memory_order_relaxed)) ThrowMisuse("database is not open");
    for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
      if (it->sql == sql) {
        sqlite3_stmt* stmt = it->stmt;
        if (text) *text = std::move(it->sql);
        // base() of a reverse iterator points one past its element, so the next one's base() is
        // this entry.
        cache_.erase(std::next(it).base());
        return stmt;
      }
    }
  }
  if (text) text->assign(sql);
  // SQLite takes the length in bytes as an int, so 1,073,741,823 two-byte units are the limit.
  if (sql.size() > INT_MAX / sizeof(char16_t)) ThrowError(db_, SQLITE_TOOBIG);
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare16_v2(db_, sql.data(), static_cast<int>(sql.size() * sizeof(char16_t)), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    ThrowError(db_, rc);
  }
  // Empty or comment-only text prepares without an error but yields no statement.
  if (!stmt) ThrowMisuse("no statement in the SQL text");
  return stmt;
}

void Sqlite3Database::Release(std::u16string_view sql, sqlite3_stmt* stmt) noexcept { Keep(sql, nullptr, stmt); }

void Sqlite3Database::Release(std::u16string&& sql, sqlite3_stmt* stmt) noexcept { Keep(sql, &sql, stmt); }

void Sqlite3Database::Keep(std::u16string_view view, std::u16string* owned, sqlite3_stmt* stmt) noexcept {
  if (!stmt) return;
  sqlite3_stmt* surplus = stmt;
  {
    std::lock_guard lock(mutex_);
    if (open_.load(std::memory_order_relaxed)) {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      bool cached_already = false;
      // view may refer to *owned, so this comparison has to come before the move below.
      for (const Cached& c : cache_) cached_already = cached_already || c.sql == view;
      if (!cached_already) {
        try {
          cache_.push_back(Cached{owned ? std::move(*owned) : std::u16string(view), stmt});
          surplus = nullptr;
          // A 17th entry pushes out the one released longest ago, which is finalized after the
          // lock is dropped.
          if (cache_.size() > kCacheSize) {
            surplus = cache_.front().stmt;
            cache_.erase(cache_.begin());
          }
        } catch (...) {
          // Out of memory: the statement is simply not kept.
        }
      }
    }
  }
  // After Close the handle is a zombie; finalizing is still allowed (and is
  // what finally frees it).
  sqlite3_finalize(surplus);
}

int Sqlite3Database::Close() noexcept {
  std::lock_guard lock(mutex_);
  if (!open_.exchange(false, std::memory_order_acq_rel)) return SQLITE_OK;
  for (const Cached& c : cache_) sqlite3_finalize(c.stmt);
  cache_.clear();
  // Statements still held by commands: end their reads so no lock outlives
  // the close.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s)) sqlite3_reset(s);
  return sqlite3_close_v2(db_);
}

}  // namespace vuzurur::sqlite
