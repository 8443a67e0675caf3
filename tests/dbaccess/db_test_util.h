// Shared pieces of the database layer's tests: a fresh folder per test and
// raw SQLCipher access that shows what is really in a file.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbaccess/sqlite3_include.h"
#include "support/temp_environment.h"

namespace dbtest {

class DbFolderTest : public ::testing::Test {
 protected:
  DbFolderTest();

  // A file name inside the test's folder, natively and as the system's text.
  std::string NativePath(const std::string& name) const { return folder_ + "/" + name; }
  std::u16string Path(const std::string& name) const;
  // The names in the test's folder, sorted.
  std::vector<std::string> Listing() const;

  qvtest::TempEnvironment env_;
  std::string folder_;
};

// A connection made with the SQLite C API directly; `key` empty means none.
class RawDb {
 public:
  RawDb(const std::string& path, const std::string& key);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // SQLite's result code of running `sql` to its end.
  int Exec(const std::string& sql);
  // The first column of the first row as text; nullopt on failure or no row.
  std::optional<std::string> Text(const std::string& sql);

  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// True when `needle` occurs in the file's bytes.
bool FileContains(const std::string& path, const std::string& needle);

}  // namespace dbtest
