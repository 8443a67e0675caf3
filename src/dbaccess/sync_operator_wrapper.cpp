/*
 * Passes calls on to a CDBSyncOperator unless null mode is on, in which no database is touched and
 * operations report success with zero or empty values. Open turns the mode on when the path equals
 * kNullDbFile, and neither Close nor a later Open turns it off. CreateDBSyncOperator hands out
 * such a wrapper, and EnsureTable uses one for a single open, check, create and close.
 */
#include "dbaccess/sync_operator_wrapper.h"

#include "dbaccess/batch_reader.h"
#include "dbaccess/sql_binder.h"

namespace vuzurur {

bool CDBSyncOperatorWrapper::Open(const std::u16string& path, const std::string& password, int busy_timeout_ms) {
  if (null_mode_) return true;
  if (path == kNullDbFile) {
    // Gives up a database opened earlier on this object, since the null_mode_ checks keep later
    // calls away from operator_.
    operator_.Close();
    null_mode_ = true;
    return true;
  }
  return operator_.Open(path, password, busy_timeout_ms);
}

bool CDBSyncOperatorWrapper::Close() { return null_mode_ || operator_.Close(); }

bool CDBSyncOperatorWrapper::IsTableExist(std::u16string_view table) {
  // In null mode any table counts as present, which makes EnsureTable skip its create_sql.
  return null_mode_ || operator_.IsTableExist(table);
}

bool CDBSyncOperatorWrapper::Execute(std::u16string_view sql) { return null_mode_ || operator_.Execute(sql); }

bool CDBSyncOperatorWrapper::DropTable(std::u16string_view table) { return null_mode_ || operator_.DropTable(table); }

bool CDBSyncOperatorWrapper::ClearTable(std::u16string_view table) {
  return null_mode_ || operator_.ClearTable(table);
}

namespace {
template <typename T>
bool NullValue(T& out) {
  // Replaces the caller's old value with 0 or an empty string, whereas a failed real query leaves
  // it untouched.
  out = T{};
  return true;
}
}  // namespace

bool CDBSyncOperatorWrapper::ExecuteInt(std::u16string_view sql, int32_t& out) {
  return null_mode_ ? NullValue(out) : operator_.ExecuteInt(sql, out);
}

bool CDBSyncOperatorWrapper::ExecuteInt64(std::u16string_view sql, int64_t& out) {
  return null_mode_ ? NullValue(out) : operator_.ExecuteInt64(sql, out);
}

bool CDBSyncOperatorWrapper::ExecuteDouble(std::u16string_view sql, double& out) {
  return null_mode_ ? NullValue(out) : operator_.ExecuteDouble(sql, out);
}

bool CDBSyncOperatorWrapper::ExecuteString16(std::u16string_view sql, std::u16string& out) {
  return null_mode_ ? NullValue(out) : operator_.ExecuteString16(sql, out);
}

bool CDBSyncOperatorWrapper::ExecuteString(std::u16string_view sql, std::string& out) {
  return null_mode_ ? NullValue(out) : operator_.ExecuteString(sql, out);
}

bool CDBSyncOperatorWrapper::ExecuteBlob(std::u16string_view sql, std::string& out) {
  return null_mode_ ? NullValue(out) : operator_.ExecuteBlob(sql, out);
}

std::shared_ptr<IDBBatchReader> CDBSyncOperatorWrapper::ExecuteReader(std::u16string_view sql) {
  if (!null_mode_) return operator_.ExecuteReader(sql);
  try {
    // An object rather than null, because null is how the real operator reports failure.
    return std::make_shared<CDBBatchReaderNullOP>();
  } catch (...) {
    return nullptr;
  }
}

bool CDBSyncOperatorWrapper::BeginTransaction() { return null_mode_ || operator_.BeginTransaction(); }

bool CDBSyncOperatorWrapper::Commit() { return null_mode_ || operator_.Commit(); }

bool CDBSyncOperatorWrapper::Rollback() { return null_mode_ || operator_.Rollback(); }

bool CDBSyncOperatorWrapper::ExecuteNonQuery(std::u16string_view sql, int32_t* changes, bool begin_first,
                                             bool commit_after) {
  if (null_mode_) {
    if (changes) *changes = 0;
    return true;
  }
  // The flags are independent: a batch can pass begin_first with its first statement, commit_after
  // with its last and neither in between. Beginning while an earlier transaction is still open
  // rolls that one back.
  if (begin_first) operator_.BeginTransaction();
  const bool ok = operator_.ExecuteNonQuery(sql, changes);
  if (commit_after) operator_.Commit();
  return ok;
}

std::shared_ptr<ISqlBinder> CDBSyncOperatorWrapper::CreateBinder(std::u16string_view sql) {
  if (!null_mode_) return operator_.CreateBinder(sql);
  try {
    return std::make_shared<CSqlBinderNullOP>();
  } catch (...) {
    return nullptr;
  }
}

DBSyncOperatorPtr CreateDBSyncOperator() {
  try {
    return DBSyncOperatorPtr(new CDBSyncOperatorWrapper());
  } catch (...) {
    return nullptr;
  }
}

bool EnsureTable(const std::u16string& path, std::u16string_view table, std::u16string_view create_sql,
                 const std::string& password) {
  const DBSyncOperatorPtr op = CreateDBSyncOperator();
  if (!op || !op->Open(path, password, 0)) return false;
  // create_sql runs only when the table was not found; an existing one is left as it is, whatever
  // its columns.
  const bool ok = op->IsTableExist(table) || op->Execute(create_sql);
  op->Close();
  return ok;
}

}  // namespace vuzurur
