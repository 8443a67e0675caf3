// Reading what converters wrote, straight from the target files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dbaccess/db_sync_operator.h"

namespace convtest {

using Row = std::vector<std::u16string>;

// Every row of `query` (each column as text; NULL as "<null>"); nullopt when
// the database does not open or the query fails.
inline std::optional<std::vector<Row>> ReadRows(const std::u16string& path, std::u16string_view query,
                                                int columns, const std::string& password = std::string()) {
  auto db = vuzurur::CreateDBSyncOperator();
  if (!db->Open(path, password, 0)) return std::nullopt;
  auto reader = db->ExecuteReader(query);
  if (!reader) return std::nullopt;
  std::vector<Row> rows;
  while (reader->Read()) {
    Row row;
    for (int c = 0; c < columns; ++c) {
      bool ok = false;
      std::u16string value = reader->GetString16(c, &ok);
      row.push_back(ok ? value : u"<null>");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Runs `sql` on a plain database (created when missing).
inline bool ExecuteOn(const std::u16string& path, std::u16string_view sql) {
  auto db = vuzurur::CreateDBSyncOperator();
  return db->Open(path, std::string(), 0) && db->Execute(sql);
}

}  // namespace convtest
