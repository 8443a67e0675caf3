// CDBSyncOperatorWrapper: the IDBSyncOperator that CreateDBSyncOperator hands
// out. It forwards to one CDBSyncOperator, or, once opened on the path text
// "null_db_file", stands for no database at all for the rest of its life.
#pragma once

#include "dbaccess/db_sync_operator.h"
#include "dbaccess/sync_operator.h"

namespace vuzurur {

class CDBSyncOperatorWrapper : public IDBSyncOperator {
 public:
  // The path that switches an operator into null mode.
  static constexpr char16_t kNullDbFile[] = u"null_db_file";

  CDBSyncOperatorWrapper() = default;

  bool in_null_mode() const noexcept { return null_mode_; }

  bool Open(const std::u16string& path, const std::string& password, int busy_timeout_ms) override;
  bool Close() override;
  bool IsTableExist(std::u16string_view table) override;
  bool Execute(std::u16string_view sql) override;
  bool DropTable(std::u16string_view table) override;
  bool ClearTable(std::u16string_view table) override;
  bool ExecuteInt(std::u16string_view sql, int32_t& out) override;
  bool ExecuteInt64(std::u16string_view sql, int64_t& out) override;
  bool ExecuteDouble(std::u16string_view sql, double& out) override;
  bool ExecuteString16(std::u16string_view sql, std::u16string& out) override;
  bool ExecuteString(std::u16string_view sql, std::string& out) override;
  bool ExecuteBlob(std::u16string_view sql, std::string& out) override;
  std::shared_ptr<IDBBatchReader> ExecuteReader(std::u16string_view sql) override;
  bool BeginTransaction() override;
  bool Commit() override;
  bool Rollback() override;
  bool ExecuteNonQuery(std::u16string_view sql, int32_t* changes, bool begin_first, bool commit_after) override;
  std::shared_ptr<ISqlBinder> CreateBinder(std::u16string_view sql) override;

 private:
  bool null_mode_ = false;
  CDBSyncOperator operator_;
};

}  // namespace vuzurur
