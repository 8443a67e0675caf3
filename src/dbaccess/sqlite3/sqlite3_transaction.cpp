/*
 * Sends BEGIN, COMMIT and ROLLBACK over a borrowed connection and tracks in active_ whether this
 * object's own transaction is still open, so that the destructor rolls back only that one.
 */
#include "dbaccess/sqlite3/sqlite3_transaction.h"

#include "dbaccess/sqlite3/sqlite3_connection.h"
#include "dbaccess/sqlite3_include.h"

namespace vuzurur::sqlite {

Sqlite3Transaction::Sqlite3Transaction(Sqlite3Connection& connection, bool start) : connection_(connection) {
  if (start) begin();
}

Sqlite3Transaction::~Sqlite3Transaction() {
  if (!active_ || !connection_in_transaction()) return;
  try {
    connection_.executenonquery(u"ROLLBACK;");
  } catch (...) {
    // Closing the connection rolls it back in the end.
  }
}

bool Sqlite3Transaction::connection_in_transaction() const noexcept {
  sqlite3* db = connection_.handle();
  return db && sqlite3_get_autocommit(db) == 0;
}

void Sqlite3Transaction::begin() {
  connection_.executenonquery(u"BEGIN;");
  active_ = true;
}

void Sqlite3Transaction::commit() {
  try {
    connection_.executenonquery(u"COMMIT;");
  } catch (...) {
    // A COMMIT refused as busy leaves the transaction open, to be retried or rolled back; after
    // some other errors SQLite has already rolled it back itself.
    active_ = active_ && connection_in_transaction();
    throw;
  }
  active_ = false;
}

void Sqlite3Transaction::rollback() {
  try {
    connection_.executenonquery(u"ROLLBACK;");
  } catch (...) {
    active_ = active_ && connection_in_transaction();
    throw;
  }
  active_ = false;
}

}  // namespace vuzurur::sqlite
