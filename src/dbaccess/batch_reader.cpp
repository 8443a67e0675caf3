/*
 * Wraps a running SQLite query so that exceptions from the command and reader classes end here as
 * return values. A Start builds the reader, Read moves through the rows, and the getters share
 * Value, which reports success through an optional flag. Command and reader are held together from
 * a successful Start until Close, which each new Start also calls first. The null-mode reader at
 * the end answers without any database.
 */
#include "dbaccess/batch_reader.h"

#include <utility>

#include "dbaccess/sqlite3/sqlite3_command.h"
#include "dbaccess/sqlite3/sqlite3_reader.h"

namespace vuzurur {

// Close catches what the reader throws, so nothing escapes the destructor; the virtual call
// resolves to this class's version.
CDBBatchReader::~CDBBatchReader() { Close(); }

bool CDBBatchReader::Start(sqlite::Sqlite3Connection& connection, std::u16string_view sql) noexcept {
  Close();
  try {
    return Start(std::make_shared<sqlite::Sqlite3Command>(connection, sql));
  } catch (...) {
    return false;
  }
}

bool CDBBatchReader::Start(std::shared_ptr<sqlite::Sqlite3Command> command) noexcept {
  Close();
  // Reset here and not in Close, so Failed still tells about the last query after it has been
  // closed.
  failed_ = false;
  if (!command) return false;
  try {
    reader_ = std::make_shared<sqlite::Sqlite3Reader>(command->executereader());
    // Stored only once the reader exists, so a failed start leaves neither behind.
    command_ = std::move(command);
    return true;
  } catch (...) {
    reader_.reset();
    return false;
  }
}

bool CDBBatchReader::Read() {
  if (!reader_) return false;
  try {
    return reader_->read();
  } catch (...) {
    // False from Read can mean the end of the rows or an error; this flag is what tells them
    // apart.
    failed_ = true;
    return false;
  }
}

template <typename T, typename Getter>
T CDBBatchReader::Value(bool* ok, Getter get) noexcept {
  // Cleared first and set only after the getter has returned, so every failing path reports false.
  // Without the flag, a caller cannot tell a failed GetInt from a stored 0.
  if (ok) *ok = false;
  if (!reader_) return T{};
  try {
    T value = get(*reader_);
    if (ok) *ok = true;
    return value;
  } catch (...) {
    return T{};
  }
}

int32_t CDBBatchReader::GetInt(int col, bool* ok) {
  return Value<int32_t>(ok, [col](sqlite::Sqlite3Reader& r) { return r.getint(col); });
}

int64_t CDBBatchReader::GetInt64(int col, bool* ok) {
  return Value<int64_t>(ok, [col](sqlite::Sqlite3Reader& r) { return r.getint64(col); });
}

double CDBBatchReader::GetDouble(int col, bool* ok) {
  return Value<double>(ok, [col](sqlite::Sqlite3Reader& r) { return r.getdouble(col); });
}

std::string CDBBatchReader::GetString(int col, bool* ok) {
  return Value<std::string>(ok, [col](sqlite::Sqlite3Reader& r) { return r.getstring(col); });
}

// The view owns no characters; use GetString for text that must outlast the current row.
std::string_view CDBBatchReader::GetStringView(int col, bool* ok) {
  return Value<std::string_view>(ok, [col](sqlite::Sqlite3Reader& r) { return r.getstringview(col); });
}

std::u16string CDBBatchReader::GetString16(int col, bool* ok) {
  return Value<std::u16string>(ok, [col](sqlite::Sqlite3Reader& r) { return r.getstring16(col); });
}

std::string CDBBatchReader::GetBlob(int col, bool* ok) {
  return Value<std::string>(ok, [col](sqlite::Sqlite3Reader& r) { return r.getblob(col); });
}

std::u16string CDBBatchReader::GetColumnName16(int col, bool* ok) {
  return Value<std::u16string>(ok, [col](sqlite::Sqlite3Reader& r) { return r.getcolname16(col); });
}

bool CDBBatchReader::Close() {
  bool ok = true;
  if (reader_) {
    try {
      reader_->close();
    } catch (...) {
      // A failing close is reported, but both objects are still released below, so the reader can
      // be started again.
      ok = false;
    }
  }
  reader_.reset();
  command_.reset();
  return ok;
}

namespace {
template <typename T>
T NullValue(bool* ok) {
  // Unlike Value without a reader, null mode reports success along with the zero or empty value,
  // so callers that check the flag see no error.
  if (ok) *ok = true;
  return T{};
}
}  // namespace

int32_t CDBBatchReaderNullOP::GetInt(int, bool* ok) { return NullValue<int32_t>(ok); }
int64_t CDBBatchReaderNullOP::GetInt64(int, bool* ok) { return NullValue<int64_t>(ok); }
double CDBBatchReaderNullOP::GetDouble(int, bool* ok) { return NullValue<double>(ok); }
std::string CDBBatchReaderNullOP::GetString(int, bool* ok) { return NullValue<std::string>(ok); }
std::string_view CDBBatchReaderNullOP::GetStringView(int, bool* ok) { return NullValue<std::string_view>(ok); }
std::u16string CDBBatchReaderNullOP::GetString16(int, bool* ok) { return NullValue<std::u16string>(ok); }
std::string CDBBatchReaderNullOP::GetBlob(int, bool* ok) { return NullValue<std::string>(ok); }
std::u16string CDBBatchReaderNullOP::GetColumnName16(int, bool* ok) { return NullValue<std::u16string>(ok); }

}  // namespace vuzurur
