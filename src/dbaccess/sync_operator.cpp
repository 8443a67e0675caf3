/*
 * Runs SQL on one connection and turns the wrapper's exceptions into return values. Open creates
 * connection_ and, for a plain file opened with a password, encrypts the file; the other
 * operations then test connection_ and pass their SQL to it. The single-value queries share
 * ExecuteValue, and the table helpers build SQL with quoted names. transaction_ refers to
 * *connection_, so Close drops it before the connection.
 */
#include "dbaccess/sync_operator.h"

#include <utility>

#include "dbaccess/batch_reader.h"
#include "dbaccess/sql_binder.h"
#include "dbaccess/sqlite3/sqlite3_connection.h"
#include "dbaccess/sqlite3/sqlite3_exception.h"
#include "dbaccess/sqlite3/sqlite3_transaction.h"
#include "dbaccess/sqlite3_include.h"

namespace vuzurur {

namespace {

// Lets SQLite go on without waiting for writes to reach the disk. The setting belongs to the
// connection and is not stored in the file, so it has to be run again after a reopen.
constexpr char16_t kSynchronousOff[] = u"PRAGMA synchronous = OFF;";

// `name` made safe inside a '...' literal: every apostrophe doubled.
std::u16string QuoteApostrophes(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size());
  for (char16_t c : name) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
  return out;
}

// `name` as a "..." identifier: every double quote doubled.
std::u16string QuoteIdentifier(std::u16string_view name) {
  // The outer quotes are added here, unlike in QuoteApostrophes: a"b becomes "a""b".
  std::u16string out = u"\"";
  for (char16_t c : name) {
    out += c;
    if (c == u'"') out += u'"';
  }
  return out + u"\"";
}

}  // namespace

// Defined here because the header only declares the connection and transaction types, and
// unique_ptr needs them complete to delete them.
CDBSyncOperator::CDBSyncOperator() noexcept = default;

CDBSyncOperator::~CDBSyncOperator() { Close(); }

void CDBSyncOperator::OpenConnection(const std::u16string& path, const std::string& password, int busy_timeout_ms) {
  connection_->open(path);
  if (busy_timeout_ms > 0) connection_->setbusytimeout(busy_timeout_ms);
  if (!password.empty()) connection_->SetAccessPassword(password);
  // Reads the database's header: a key that does not fit fails here.
  connection_->executenonquery(kSynchronousOff);
}

void CDBSyncOperator::OpenAndEncrypt(const std::u16string& path, const std::string& password, int busy_timeout_ms) {
  connection_->open(path);
  if (busy_timeout_ms > 0) connection_->setbusytimeout(busy_timeout_ms);
  // Fails on a file that is no plain database either, before anything is
  // written.
  connection_->executenonquery(kSynchronousOff);
  connection_->ResetAccessPassword(password);
  // The connection was reopened on the encrypted file.
  connection_->executenonquery(kSynchronousOff);
}

bool CDBSyncOperator::Open(const std::u16string& path, const std::string& password, int busy_timeout_ms) noexcept {
  if (open_ || connection_) Close();
  bool ok = false;
  try {
    connection_ = std::make_unique<sqlite::Sqlite3Connection>();
    try {
      OpenConnection(path, password, busy_timeout_ms);
      ok = true;
    } catch (const sqlite::Sqlite3Exception& e) {
      // A plain database opened with a password: encrypt it now.
      if (!e.IsNotADatabase() || password.empty()) throw;
      connection_->close();
      OpenAndEncrypt(path, password, busy_timeout_ms);
      ok = true;
    }
  } catch (...) {
    ok = false;
  }
  // A failed open frees the connection, so later operations find it null and report failure.
  if (!ok) Close();
  open_ = ok;
  return ok;
}

bool CDBSyncOperator::Close() noexcept {
  bool ok = true;
  try {
    // The rollback in the transaction's destructor needs an open connection, so this goes before
    // close().
    transaction_.reset();
    if (connection_) connection_->close();
  } catch (...) {
    ok = false;
  }
  transaction_.reset();
  // Also reached when close() threw, so the object is freed either way and Open can start afresh.
  connection_.reset();
  open_ = false;
  return ok;
}

bool CDBSyncOperator::IsTableExist(std::u16string_view table) noexcept {
  int32_t count = 0;
  try {
    // sqlite_master lists the main database, so temporary tables are not found, and the type
    // filter leaves out views. A failed query also gives false.
    const std::u16string sql = u"SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" +
                               QuoteApostrophes(table) + u"';";
    return ExecuteInt(sql, count) && count > 0;
  } catch (...) {
    return false;
  }
}

bool CDBSyncOperator::DropTable(std::u16string_view table) noexcept {
  try {
    // IF EXISTS makes a missing table a success, while ClearTable fails on one. SQLite accepts a
    // '...' string where it expects a table name.
    return ExecuteNonQuery(u"DROP TABLE IF EXISTS '" + QuoteApostrophes(table) + u"';", nullptr);
  } catch (...) {
    return false;
  }
}

bool CDBSyncOperator::ClearTable(std::u16string_view table) noexcept {
  try {
    return ExecuteNonQuery(u"DELETE FROM " + QuoteIdentifier(table) + u";", nullptr);
  } catch (...) {
    return false;
  }
}

bool CDBSyncOperator::ExecuteNonQuery(std::u16string_view sql, int32_t* changes) noexcept {
  if (!connection_) return false;
  try {
    connection_->executenonquery(sql);
    // Counts the rows of the last INSERT, UPDATE or DELETE only: after a script that deletes 5
    // rows and then inserts 1, the result is 1.
    if (changes) *changes = sqlite3_changes(connection_->handle());
    return true;
  } catch (...) {
    return false;
  }
}

template <typename T, typename Query>
bool CDBSyncOperator::ExecuteValue(std::u16string_view sql, T& out, Query query) noexcept {
  if (!connection_) return false;
  try {
    // A query without a row throws, so out is assigned only on success and otherwise keeps the
    // caller's value.
    out = query(*connection_, sql);
    return true;
  } catch (...) {
    return false;
  }
}

bool CDBSyncOperator::ExecuteInt(std::u16string_view sql, int32_t& out) noexcept {
  return ExecuteValue(sql, out, [](sqlite::Sqlite3Connection& c, std::u16string_view s) { return c.executeint(s); });
}

bool CDBSyncOperator::ExecuteInt64(std::u16string_view sql, int64_t& out) noexcept {
  return ExecuteValue(sql, out,
                      [](sqlite::Sqlite3Connection& c, std::u16string_view s) { return c.executeint64(s); });
}

bool CDBSyncOperator::ExecuteDouble(std::u16string_view sql, double& out) noexcept {
  return ExecuteValue(sql, out,
                      [](sqlite::Sqlite3Connection& c, std::u16string_view s) { return c.executedouble(s); });
}

bool CDBSyncOperator::ExecuteString16(std::u16string_view sql, std::u16string& out) noexcept {
  return ExecuteValue(sql, out,
                      [](sqlite::Sqlite3Connection& c, std::u16string_view s) { return c.executestring16(s); });
}

bool CDBSyncOperator::ExecuteString(std::u16string_view sql, std::string& out) noexcept {
  return ExecuteValue(sql, out,
                      [](sqlite::Sqlite3Connection& c, std::u16string_view s) { return c.executestring(s); });
}

bool CDBSyncOperator::ExecuteBlob(std::u16string_view sql, std::string& out) noexcept {
  return ExecuteValue(sql, out,
                      [](sqlite::Sqlite3Connection& c, std::u16string_view s) { return c.executeblob(s); });
}

std::shared_ptr<IDBBatchReader> CDBSyncOperator::ExecuteReader(std::u16string_view sql) noexcept {
  if (!connection_) return nullptr;
  try {
    auto reader = std::make_shared<CDBBatchReader>();
    if (!reader->Start(*connection_, sql)) return nullptr;
    return reader;
  } catch (...) {
    return nullptr;
  }
}

bool CDBSyncOperator::BeginTransaction() noexcept {
  if (!connection_) return false;
  try {
    // An earlier transaction still open is rolled back as its object goes.
    transaction_.reset();
    transaction_ = std::make_unique<sqlite::Sqlite3Transaction>(*connection_);
    // When BEGIN fails the new object stays but is not active, so destroying it rolls nothing
    // back.
    transaction_->begin();
    return true;
  } catch (...) {
    return false;
  }
}

bool CDBSyncOperator::Commit() noexcept {
  if (!transaction_) return false;
  try {
    // The object stays after a commit, so a second Commit still reaches SQLite, which refuses it
    // when no transaction is open.
    transaction_->commit();
    return true;
  } catch (...) {
    return false;
  }
}

bool CDBSyncOperator::Rollback() noexcept {
  if (!transaction_) return false;
  try {
    transaction_->rollback();
    return true;
  } catch (...) {
    return false;
  }
}

std::shared_ptr<ISqlBinder> CDBSyncOperator::CreateBinder(std::u16string_view sql) noexcept {
  if (!connection_) return nullptr;
  try {
    return std::make_shared<CSqlBinder>(*connection_, sql);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace vuzurur
