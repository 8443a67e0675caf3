// The way a converter replaces the content of the tables it owns in its
// target database: within one transaction, each table is dropped when it
// exists and created anew, then the new rows go in, then everything commits
// at once. A process that ends at any moment (the driver's bounded wait lets
// workers go mid-write) leaves either the old content or the new, never an
// emptied or half-written table.
#pragma once

#include <initializer_list>
#include <string>

#include "dbaccess/db_sync_operator.h"

// A table a converter owns, with its full creation statement.
struct OwnedTable {
  std::u16string name;
  std::u16string create_sql;
  // Empty an existing table in place instead of dropping it, so that a table
  // the browser created with its own (possibly newer) columns keeps them.
  bool empty_existing = false;
};

// One replacement on one operator. Not copyable; lives within one convert step.
class TableReplacement {
 public:
  // `db` must outlive the replacement.
  explicit TableReplacement(vuzurur::IDBSyncOperator& db) : db_(db) {}
  // Rolls back a replacement that was begun but not committed, so the old
  // content stays.
  ~TableReplacement();
  TableReplacement(const TableReplacement&) = delete;
  TableReplacement& operator=(const TableReplacement&) = delete;

  // Opens `path` with `password`, begins the transaction and resets `tables`
  // in order. False when any of it fails; the database is then unchanged.
  bool Begin(const std::u16string& path, const std::string& password, std::initializer_list<OwnedTable> tables);

  // Commits the new content; false (content unchanged) when that fails.
  bool Commit();

 private:
  vuzurur::IDBSyncOperator& db_;
  bool open_ = false;  // a transaction is begun and not yet finished
};
