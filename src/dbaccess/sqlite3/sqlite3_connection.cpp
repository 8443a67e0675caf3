#include "dbaccess/sqlite3/sqlite3_connection.h"

#include <climits>
#include <mutex>
#include <utility>

#include "dbaccess/sqlite3/sqlite3_column.h"
#include "dbaccess/sqlite3/sqlite3_database.h"
#include "dbaccess/sqlite3/sqlite3_exception.h"
#include "dbaccess/sqlite3_include.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace vuzurur::sqlite {

namespace {

// Name of the encrypted copy while a plain database is being encrypted, and
// the schema name it is attached under.
constexpr char16_t kEncryptingSuffix[] = u"-qvencrypting";
constexpr char16_t kEncryptedSchema[] = u"qv_encrypted";

[[noreturn]] void ThrowNothingToRead() { throw Sqlite3Exception(SQLITE_DONE, "nothing to read"); }

// Runs a statement to its end.
void StepToEnd(sqlite3* db, sqlite3_stmt* stmt) {
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) ThrowError(db, rc);
  }
}

// Finalizes a statement prepared outside the cache.
struct Finalizer {
  sqlite3_stmt* stmt = nullptr;
  ~Finalizer() { sqlite3_finalize(stmt); }
};

}  // namespace

Sqlite3Connection::~Sqlite3Connection() {
  try {
    close();
  } catch (...) {
    // Destruction never fails; the handle is released either way.
  }
}

void Sqlite3Connection::open(const std::u16string& path) {
  close();
  if (path.empty()) ThrowError(nullptr, SQLITE_CANTOPEN);
  native_path_ = platform::ToNativePath(path);
  busy_timeout_ms_ = 0;
  OpenNative();
}

namespace {

// Before the library's first use: its memory statistics take one lock of the
// whole process around every allocation and release it makes, and nothing
// here reads them. Too late (the library already in use) changes nothing.
void ConfigureLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

void Sqlite3Connection::OpenNative() {
  ConfigureLibraryOnce();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(text::ToUtf8(native_path_).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 nullptr);
  if (rc != SQLITE_OK) {
    try {
      ThrowError(db, rc);
    } catch (...) {
      sqlite3_close(db);
      throw;
    }
  }
  try {
    database_ = std::make_shared<Sqlite3Database>(db);
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  keyed_ = false;
}

void Sqlite3Connection::close() {
  if (!database_) return;
  const int rc = database_->Close();
  database_.reset();
  keyed_ = false;
  if (rc != SQLITE_OK) ThrowError(nullptr, rc);
}

bool Sqlite3Connection::is_open() const noexcept { return database_ && database_->is_open(); }

sqlite3* Sqlite3Connection::handle() const noexcept { return database_ ? database_->handle() : nullptr; }

sqlite3* Sqlite3Connection::checked_handle() const {
  sqlite3* db = handle();
  if (!db) ThrowMisuse("database is not open");
  return db;
}

void Sqlite3Connection::setbusytimeout(int milliseconds) {
  sqlite3* db = checked_handle();
  const int rc = sqlite3_busy_timeout(db, milliseconds);
  if (rc != SQLITE_OK) ThrowError(db, rc);
  busy_timeout_ms_ = milliseconds;
}

void Sqlite3Connection::SetAccessPassword(std::string_view password) {
  sqlite3* db = checked_handle();
  if (password.empty()) return;
  if (password.size() > INT_MAX) ThrowError(db, SQLITE_TOOBIG);
  const int rc = sqlite3_key(db, password.data(), static_cast<int>(password.size()));
  if (rc != SQLITE_OK) ThrowError(db, rc);
  keyed_ = true;
}

void Sqlite3Connection::ResetAccessPassword(std::string_view password) {
  sqlite3* db = checked_handle();
  if (password.empty()) ThrowMisuse("an empty password cannot re-key a database");
  if (password.size() > INT_MAX) ThrowError(db, SQLITE_TOOBIG);
  if (keyed_) {
    const int rc = sqlite3_rekey(db, password.data(), static_cast<int>(password.size()));
    if (rc != SQLITE_OK) ThrowError(db, rc);
    return;
  }
  // SQLCipher's rekey does nothing on a database opened without a key.
  EncryptPlainDatabase(password);
}

void Sqlite3Connection::EncryptPlainDatabase(std::string_view password) {
  sqlite3* db = checked_handle();
  // A file the user made read-only is not replaced behind its back.
  if (sqlite3_db_readonly(db, "main") != 0) ThrowError(nullptr, SQLITE_READONLY);
  const std::u16string encrypted = native_path_ + kEncryptingSuffix;
  // Left behind by an interrupted earlier attempt; both are this code's own.
  platform::DeleteFile(encrypted + u"-journal");
  platform::DeleteFile(encrypted);

  {
    Finalizer attach;
    const std::u16string sql = std::u16string(u"ATTACH DATABASE ?1 AS ") + kEncryptedSchema + u" KEY ?2;";
    int rc = sqlite3_prepare16_v2(db, sql.data(), static_cast<int>(sql.size() * sizeof(char16_t)), &attach.stmt,
                                  nullptr);
    if (rc != SQLITE_OK) ThrowError(db, rc);
    const std::string encrypted_utf8 = text::ToUtf8(encrypted);
    rc = sqlite3_bind_text(attach.stmt, 1, encrypted_utf8.c_str(), static_cast<int>(encrypted_utf8.size()),
                           SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
      rc = sqlite3_bind_blob(attach.stmt, 2, password.data(), static_cast<int>(password.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) ThrowError(db, rc);
    StepToEnd(db, attach.stmt);
  }
  try {
    // sqlcipher_export copies schema and rows but not the user version.
    const int32_t user_version = executeint(u"PRAGMA main.user_version;");
    executenonquery(std::u16string(u"SELECT sqlcipher_export('") + kEncryptedSchema + u"');");
    executenonquery(std::u16string(u"PRAGMA ") + kEncryptedSchema + u".user_version = " +
                    text::FromAscii(std::to_string(user_version)) + u";");
    executenonquery(std::u16string(u"DETACH DATABASE ") + kEncryptedSchema + u";");
  } catch (...) {
    try {
      executenonquery(std::u16string(u"DETACH DATABASE ") + kEncryptedSchema + u";");
    } catch (...) {
      // Not attached any more; closing detaches anyway.
    }
    platform::DeleteFile(encrypted);
    throw;
  }

  close();
  // A write-ahead log or journal still beside the plain file belongs to
  // another connection; replacing the file under it would lose its writes.
  if (platform::FileExists(native_path_ + u"-wal") || platform::FileExists(native_path_ + u"-journal")) {
    platform::DeleteFile(encrypted);
    ThrowError(nullptr, SQLITE_BUSY);
  }
  const std::optional<std::string> bytes = platform::ReadWholeFile(encrypted);
  const bool replaced = bytes && platform::WriteFileAtomic(native_path_, *bytes);
  platform::DeleteFile(encrypted);
  if (!replaced) ThrowError(nullptr, SQLITE_IOERR);

  OpenNative();
  if (busy_timeout_ms_ > 0) setbusytimeout(busy_timeout_ms_);
  SetAccessPassword(password);
}

void Sqlite3Connection::executenonquery(std::u16string_view sql) {
  sqlite3* db = checked_handle();
  if (sql.size() > INT_MAX / sizeof(char16_t)) ThrowError(db, SQLITE_TOOBIG);
  const char16_t* rest = sql.data();
  const char16_t* const end = sql.data() + sql.size();
  while (rest < end) {
    Finalizer statement;
    const void* tail = nullptr;
    const int rc = sqlite3_prepare16_v2(db, rest, static_cast<int>((end - rest) * sizeof(char16_t)),
                                        &statement.stmt, &tail);
    if (rc != SQLITE_OK) ThrowError(db, rc);
    if (statement.stmt) StepToEnd(db, statement.stmt);
    const char16_t* next = static_cast<const char16_t*>(tail);
    if (!next || next <= rest) break;  // nothing more was consumed
    rest = next;
  }
}

namespace {

template <typename Take>
auto FirstValue(sqlite3* db, Sqlite3Database& database, std::u16string_view sql, Take take) {
  StatementLease lease(database, sql);
  const int rc = sqlite3_step(lease.get());
  if (rc == SQLITE_ROW) return take(lease.get(), 0);
  if (rc == SQLITE_DONE) ThrowNothingToRead();
  ThrowError(db, rc);
}

}  // namespace

int32_t Sqlite3Connection::executeint(std::u16string_view sql) {
  sqlite3* db = checked_handle();
  return FirstValue(db, *database_, sql, column::Int);
}

int64_t Sqlite3Connection::executeint64(std::u16string_view sql) {
  sqlite3* db = checked_handle();
  return FirstValue(db, *database_, sql, column::Int64);
}

double Sqlite3Connection::executedouble(std::u16string_view sql) {
  sqlite3* db = checked_handle();
  return FirstValue(db, *database_, sql, column::Double);
}

std::string Sqlite3Connection::executestring(std::u16string_view sql) {
  sqlite3* db = checked_handle();
  return FirstValue(db, *database_, sql, column::String);
}

std::u16string Sqlite3Connection::executestring16(std::u16string_view sql) {
  sqlite3* db = checked_handle();
  return FirstValue(db, *database_, sql, column::String16);
}

std::string Sqlite3Connection::executeblob(std::u16string_view sql) {
  sqlite3* db = checked_handle();
  return FirstValue(db, *database_, sql, column::Blob);
}

}  // namespace vuzurur::sqlite
