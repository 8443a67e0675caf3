/*
 * Gives tests a folder of their own and a view of database files that bypasses the layer under
 * test. The fixture creates the folder in its constructor, so paths built on it are usable in
 * SetUp and in the test body. Opening and keying a raw connection are checked with non-fatal
 * expectations, so a test runs on after a failure there.
 */
#include "db_test_util.h"

#include <algorithm>
#include <filesystem>

#include "platform/text.h"

namespace dbtest {

DbFolderTest::DbFolderTest() : folder_(env_.MakeFolder("db")) {}

std::u16string DbFolderTest::Path(const std::string& name) const { return text::FromUtf8(NativePath(name)); }

std::vector<std::string> DbFolderTest::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so tests can compare whole lists only after this
  // sort.
  std::sort(names.begin(), names.end());
  return names;
}

RawDb::RawDb(const std::string& path, const std::string& key) {
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  if (!key.empty()) {
    EXPECT_EQ(sqlite3_key(db_, key.data(), static_cast<int>(key.size())), SQLITE_OK);
  }
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

int RawDb::Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

std::optional<std::string> RawDb::Text(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  std::optional<std::string> out;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* p = sqlite3_column_text(stmt, 0);
    // A NULL column becomes an empty string, which keeps it apart from the nullopt of a failed
    // query.
    out = p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt, 0)))
            : std::string();
  }
  sqlite3_finalize(stmt);
  return out;
}

bool FileContains(const std::string& path, const std::string& needle) {
  return qvtest::ReadFile(path).find(needle) != std::string::npos;
}

}  // namespace dbtest
