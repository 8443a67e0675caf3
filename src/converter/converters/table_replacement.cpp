/*
 * Wraps the reset of owned tables and the later inserts in one transaction: Begin opens it and
 * resets the tables, the caller adds rows, Commit ends it. open_ tells the destructor whether a
 * rollback is still due.
 */
#include "converter/converters/table_replacement.h"

#include "base/format.h"

TableReplacement::~TableReplacement() {
  if (open_) db_.Rollback();
}

bool TableReplacement::Begin(const std::u16string& path, const std::string& password,
                             std::initializer_list<OwnedTable> tables) {
  if (!db_.Open(path, password, 0) || !db_.BeginTransaction()) return false;
  open_ = true;
  bool reset = true;
  for (const auto& table : tables) {
    if (db_.IsTableExist(table.name)) {
      reset = table.empty_existing ? db_.Execute(text::Format(u"DELETE FROM %s;", table.name))
                                   : db_.Execute(text::Format(u"DROP TABLE %s;", table.name)) &&
                                         db_.Execute(table.create_sql);
    } else {
      reset = db_.Execute(table.create_sql);
    }
    if (!reset) break;
  }
  if (reset) return true;
  db_.Rollback();
  open_ = false;
  return false;
}

bool TableReplacement::Commit() {
  if (!open_) return false;
  // Cleared before the attempt, since both outcomes finish the transaction here and the destructor
  // must not roll back again.
  open_ = false;
  if (db_.Commit()) return true;
  db_.Rollback();
  return false;
}
