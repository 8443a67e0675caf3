/*
 * Adapts a throwing prepared statement to the ISqlBinder contract, where failures show only in
 * return values. Binds pass through Forward, which shifts the index and swallows exceptions.
 * Execute and ExecuteReader move command_ out before running it, so a null command_ stands both
 * for a failed prepare and for a binder already used, and later calls need no other flag. In null
 * mode a separate binder stands in, needing no statement.
 */
#include "dbaccess/sql_binder.h"

#include <climits>
#include <string>
#include <utility>

#include "dbaccess/batch_reader.h"
#include "dbaccess/sqlite3/sqlite3_command.h"

namespace vuzurur {

// Catching everything here turns a syntax error or a closed connection into a binder without a
// statement instead of a failed construction.
CSqlBinder::CSqlBinder(sqlite::Sqlite3Connection& connection, std::u16string_view sql) noexcept {
  try {
    command_ = std::make_shared<sqlite::Sqlite3Command>(connection, sql);
  } catch (...) {
    command_.reset();
  }
}

template <typename Bind>
void CSqlBinder::Forward(int index, Bind bind) noexcept {
  // Binder indexes count from 0, SQLite's from 1.
  if (!command_ || index < 0 || index == INT_MAX) return;
  try {
    bind(*command_, index + 1);
  } catch (...) {
    // A bind that fails leaves the parameter as it was.
  }
}

void CSqlBinder::BindString16(int index, std::u16string_view value) {
  Forward(index, [value](sqlite::Sqlite3Command& c, int i) { c.bind(i, value); });
}

void CSqlBinder::BindString(int index, std::string_view value) {
  Forward(index, [value](sqlite::Sqlite3Command& c, int i) { c.bind(i, value); });
}

void CSqlBinder::BindBlob(int index, const void* bytes, int length) {
  // A negative length with non-null bytes makes the command throw, so Forward drops the bind.
  Forward(index, [bytes, length](sqlite::Sqlite3Command& c, int i) { c.bind(i, bytes, length); });
}

void CSqlBinder::BindText16(int index, const char16_t* text, int length) {
  Forward(index, [text, length](sqlite::Sqlite3Command& c, int i) {
    // Tested before the length, since building a view from a null pointer with a negative length
    // would read through it.
    if (!text) return c.bind(i);
    c.bind(i, length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length)));
  });
}

void CSqlBinder::BindText(int index, const char* text, int length) {
  Forward(index, [text, length](sqlite::Sqlite3Command& c, int i) {
    if (!text) return c.bind(i);
    c.bind(i, length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(length)));
  });
}

void CSqlBinder::BindDouble(int index, double value) {
  Forward(index, [value](sqlite::Sqlite3Command& c, int i) { c.bind(i, value); });
}

void CSqlBinder::BindInt64(int index, int64_t value) {
  Forward(index, [value](sqlite::Sqlite3Command& c, int i) { c.bind(i, value); });
}

void CSqlBinder::BindInt(int index, int32_t value) {
  Forward(index, [value](sqlite::Sqlite3Command& c, int i) { c.bind(i, value); });
}

bool CSqlBinder::Execute() {
  // A binder runs once; the statement goes back to the connection either way.
  const std::shared_ptr<sqlite::Sqlite3Command> command = std::move(command_);
  if (!command) return false;
  try {
    command->executenonquery();
    return true;
  } catch (...) {
    return false;
  }
}

std::shared_ptr<IDBBatchReader> CSqlBinder::ExecuteReader() {
  std::shared_ptr<sqlite::Sqlite3Command> command = std::move(command_);
  if (!command) return nullptr;
  try {
    auto reader = std::make_shared<CDBBatchReader>();
    // The reader takes over the command because rows are stepped after this call returns, possibly
    // after the binder is gone.
    if (!reader->Start(std::move(command))) return nullptr;
    return reader;
  } catch (...) {
    return nullptr;
  }
}

// Hands out a reader object even in null mode, so callers that take null for failure carry on.
std::shared_ptr<IDBBatchReader> CSqlBinderNullOP::ExecuteReader() {
  try {
    return std::make_shared<CDBBatchReaderNullOP>();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace vuzurur
