// Real bookmark stores for tests: a fresh folder per test, rows read back
// with a connection of their own, and rows written with the text statement
// the browser's own writer uses, so that fixtures look exactly like stores
// it left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_environment.h"

namespace qvtest {

struct StoreRow {
  std::u16string id;
  std::u16string parent_id;
  std::u16string position;  // hexadecimal text
  int32_t type = 0;
  std::u16string title;
  std::u16string url;
  std::u16string special_tag;
  int32_t deleted = 0;
  int64_t version = 0;
  int64_t client_create_time = 0;
  int64_t client_update_time = 0;
  int32_t cloud_sync_status = 0;
  std::u16string create_guid;
  std::u16string update_guid;
  std::string data;    // the blob as stored
  std::string quoted;  // quote() of every column, joined: equal rows, equal values and types
  // The same without the columns that depend on the writing model instance
  // and the clock (the guids and client_update_time).
  std::string quoted_stable;
};

// An id of 32 hexadecimal digits made from a short name ("a" -> "a000...").
std::u16string Id(const std::string& name);

// A row of a bookmark (`url` not empty) or folder under `parent` (empty: the root).
StoreRow Row(const std::string& name, const std::string& parent, const std::string& position_hex,
             const std::u16string& title, const std::u16string& url = u"", int64_t update_time = 100,
             int32_t deleted = 0, int32_t cloud = 0);

class StoreTest : public ::testing::Test {
 protected:
  StoreTest();

  const std::u16string& store() const { return store_; }
  std::u16string backup() const { return store_ + u".bak"; }
  std::u16string OtherPath(const std::string& name) const;

  // The store's rows by id; fails the test when it does not open with the password.
  std::vector<StoreRow> Rows(const std::u16string& path = u"");
  const StoreRow* FindRow(const std::vector<StoreRow>& rows, const std::string& name);
  // Creates the store (when missing) with the table and writes the rows with
  // the text statement.
  void WriteRows(const std::vector<StoreRow>& rows, const std::u16string& path = u"");
  // Runs one statement on the store with the store password.
  void Exec(const std::u16string& sql, const std::u16string& path = u"");

  TempEnvironment env_;
  std::u16string folder_;
  std::u16string store_;
};

}  // namespace qvtest
