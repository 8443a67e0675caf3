// The vuzurur database layer: the only way the system opens, reads and writes
// SQLite files (plain or encrypted).
//
// Nothing here throws. Every failure becomes a false result, an empty value, a
// null reader or (for binds) nothing at all. SQL texts are UTF-16; byte
// strings (passwords, UTF-8 texts, blobs) are std::string.
//
// Threading: an operator, a reader or a binder is used by one thread at a
// time. Only the operator's reference count is atomic, so IntrusivePtr copies
// of one operator may be made and released on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbaccess/intrusive_ptr.h"

namespace vuzurur {

// A forward-only cursor over the rows of one query. Columns count from 0.
// Every getter first sets *ok (when given) to false and sets it to true only
// when the value was read; on failure it returns 0 or the empty string.
// A reader stays safe to use after its operator was closed or destroyed: it
// then reads no more rows.
class IDBBatchReader {
 public:
  virtual ~IDBBatchReader() = default;

  // Advances to the next row; true while there is one. False at the end and
  // when the query fails.
  virtual bool Read() = 0;
  virtual int32_t GetInt(int col, bool* ok = nullptr) = 0;
  virtual int64_t GetInt64(int col, bool* ok = nullptr) = 0;
  virtual double GetDouble(int col, bool* ok = nullptr) = 0;
  // UTF-8 text.
  virtual std::string GetString(int col, bool* ok = nullptr) = 0;
  // The same text without a copy: valid until the next Read or Close.
  virtual std::string_view GetStringView(int col, bool* ok = nullptr) = 0;
  virtual std::u16string GetString16(int col, bool* ok = nullptr) = 0;
  virtual std::string GetBlob(int col, bool* ok = nullptr) = 0;
  virtual std::u16string GetColumnName16(int col, bool* ok = nullptr) = 0;
  // Finishes the query; false when finishing failed. Destroying the reader
  // closes it too.
  virtual bool Close() = 0;
  // True once Read has returned false because the query failed (a damaged
  // page, an I/O error) rather than because it reached its end.
  virtual bool Failed() const { return false; }
};

// One prepared statement with parameters. Indexes count from 0 in the order
// the parameters appear in the statement (index i is SQLite parameter i + 1);
// parameters left unbound are NULL. A bind that fails (bad index, statement
// that did not prepare) is ignored. A binder runs once: Execute or
// ExecuteReader releases the statement, later binds are ignored.
class ISqlBinder {
 public:
  virtual ~ISqlBinder() = default;

  virtual void BindString16(int index, std::u16string_view value) = 0;
  // UTF-8 text.
  virtual void BindString(int index, std::string_view value) = 0;
  // `length` bytes; a null `bytes` binds NULL.
  virtual void BindBlob(int index, const void* bytes, int length) = 0;
  // `length` UTF-16 units, or up to the terminating NUL when negative; a null
  // `text` binds NULL.
  virtual void BindText16(int index, const char16_t* text, int length) = 0;
  // `length` UTF-8 bytes, or up to the terminating NUL when negative; a null
  // `text` binds NULL.
  virtual void BindText(int index, const char* text, int length) = 0;
  virtual void BindDouble(int index, double value) = 0;
  virtual void BindInt64(int index, int64_t value) = 0;
  virtual void BindInt(int index, int32_t value) = 0;

  // Runs the statement. False when it failed, when the statement did not
  // prepare, or when the binder has run already.
  virtual bool Execute() = 0;
  // Runs the statement as a query. Null when the statement did not prepare or
  // the binder has run already.
  virtual std::shared_ptr<IDBBatchReader> ExecuteReader() = 0;
};

// One database connection. Created closed; Open makes it open, Close or a
// failed Open closes it again; it can be reopened. Destroying an open operator
// closes it.
//
// Opening the path text "null_db_file" puts the operator into null mode for
// the rest of its life: it then stands for no database at all and every
// operation returns true without effect (value outputs are set to 0 or the
// empty text, readers read no row, binders ignore everything).
//
// Out of null mode, operations on an operator that is not open return false
// (ExecuteReader and CreateBinder return null) and leave outputs untouched.
class IDBSyncOperator : public EnableIntrusive<IDBSyncOperator> {
 public:
  virtual ~IDBSyncOperator() = default;

  // Opens (creating when missing) the database at `path`. A non-empty
  // `password` keys it: a new file becomes encrypted, an encrypted file must
  // match, and a plain database is encrypted under the password in place
  // (through a complete encrypted copy that replaces it, so a failure leaves
  // the plain file as it was). A file that opens neither with the password nor
  // as a plain database gives false and is left untouched. An empty password
  // opens a plain database. `busy_timeout_ms` <= 0 means no busy time-out.
  // Synchronous writes are turned off.
  virtual bool Open(const std::u16string& path, const std::string& password, int busy_timeout_ms) = 0;
  // Rolls back a transaction still open and closes; true when not open.
  virtual bool Close() = 0;
  virtual bool IsTableExist(std::u16string_view table) = 0;
  // Runs every statement of `sql` in order; false at the first that fails.
  virtual bool Execute(std::u16string_view sql) = 0;
  virtual bool DropTable(std::u16string_view table) = 0;
  // Deletes every row of the table.
  virtual bool ClearTable(std::u16string_view table) = 0;

  // The first column of the first row. False, with `out` untouched, when the
  // query fails or returns no row.
  virtual bool ExecuteInt(std::u16string_view sql, int32_t& out) = 0;
  virtual bool ExecuteInt64(std::u16string_view sql, int64_t& out) = 0;
  virtual bool ExecuteDouble(std::u16string_view sql, double& out) = 0;
  virtual bool ExecuteString16(std::u16string_view sql, std::u16string& out) = 0;
  // UTF-8 text.
  virtual bool ExecuteString(std::u16string_view sql, std::string& out) = 0;
  virtual bool ExecuteBlob(std::u16string_view sql, std::string& out) = 0;

  // A reader over the rows of `sql`; null when the query cannot be started
  // (for example a syntax error).
  virtual std::shared_ptr<IDBBatchReader> ExecuteReader(std::u16string_view sql) = 0;

  // Begins a new transaction. A transaction that is still open from an
  // earlier BeginTransaction is rolled back first.
  virtual bool BeginTransaction() = 0;
  // False when no transaction was begun or the commit failed.
  virtual bool Commit() = 0;
  virtual bool Rollback() = 0;

  // Runs `sql` (every statement in it). With `begin_first` a transaction is
  // begun before, with `commit_after` it is committed after; the result is the
  // statement's. `changes` (when given) receives the number of rows the last
  // statement changed.
  virtual bool ExecuteNonQuery(std::u16string_view sql, int32_t* changes = nullptr, bool begin_first = false,
                               bool commit_after = false) = 0;

  // A binder for the single statement `sql`; null when the operator is not
  // open. A statement that does not prepare gives a binder that ignores its
  // binds and whose Execute returns false.
  virtual std::shared_ptr<ISqlBinder> CreateBinder(std::u16string_view sql) = 0;
};

using DBSyncOperatorPtr = IntrusivePtr<IDBSyncOperator>;

// A new operator: closed, not in null mode, holding one reference.
DBSyncOperatorPtr CreateDBSyncOperator();

// Opens `path` with `password` (no busy time-out), creates `table` with
// `create_sql` when it does not exist, and closes again. True when the table
// exists afterwards; false when the database does not open.
bool EnsureTable(const std::u16string& path, std::u16string_view table, std::u16string_view create_sql,
                 const std::string& password);

}  // namespace vuzurur
