// Binders and readers: parameter order, NULLs, failures, statement reuse, and
// readers that outlive their operator.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "db_test_util.h"
#include "dbaccess/db_sync_operator.h"
#include "dbaccess/sqlite3/sqlite3_database.h"
#include "dbaccess/sqlite3_include.h"

namespace {

using dbtest::RawDb;
using vuzurur::CreateDBSyncOperator;
using vuzurur::DBSyncOperatorPtr;
using vuzurur::IDBBatchReader;

// Gives each test an open operator and a table whose UNIQUE column lets a repeated insert fail on
// purpose.
class BinderReaderTest : public dbtest::DbFolderTest {
 protected:
  void SetUp() override {
    op_ = CreateDBSyncOperator();
    ASSERT_TRUE(op_->Open(Path("test.db"), "", 0));
    ASSERT_TRUE(op_->Execute(u"CREATE TABLE t(x INTEGER UNIQUE, label TEXT);"));
  }

  // Makes a new binder per call, since a binder runs only once. The SQL text stays the same, so
  // repeated calls also exercise statement reuse.
  bool Insert(int32_t x, std::u16string_view label) {
    auto binder = op_->CreateBinder(u"INSERT INTO t(x, label) VALUES(?, ?);");
    binder->BindInt(0, x);
    binder->BindString16(1, label);
    return binder->Execute();
  }

  // Reads through a second connection, so it sees only what has reached the database file. Rows
  // come back as "1:a,2:b" in order of x, a null label as NULL, an empty table as an empty string
  // and a failed query as "error". The inner SELECT is there to sort the rows before they are
  // joined.
  std::string Rows() {
    RawDb raw(NativePath("test.db"), "");
    return raw.Text("SELECT ifnull(group_concat(x || ':' || ifnull(label, 'NULL'), ','), '') FROM "
                    "(SELECT * FROM t ORDER BY x);")
        .value_or("error");
  }

  DBSyncOperatorPtr op_;
};

TEST_F(BinderReaderTest, BindsEveryKindFromIndexZeroAndLeavesTheRestNull) {
  // Columns without a declared type make SQLite store values as they were bound, so a wrong bind
  // type is not hidden by a conversion.
  ASSERT_TRUE(op_->Execute(u"CREATE TABLE v(a, b, c, d, e, f, g, h, unbound);"));
  auto binder = op_->CreateBinder(u"INSERT INTO v VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?);");
  binder->BindString16(0, u"wide ü");
  binder->BindString(1, "utf8 \xc3\xbc");
  binder->BindBlob(2, "\0\x01\x02", 3);
  // The length limits how much is bound: 3 of "abcdef" is stored as "abc". The blob above needs
  // its length because it starts with a zero byte.
  binder->BindText16(3, u"abcdef", 3);
  binder->BindText(4, "xyz-rest", 3);
  binder->BindDouble(5, 0.25);
  // 2 to the power of 40 does not fit in 32 bits, so a narrowed value would be noticed.
  binder->BindInt64(6, int64_t{1} << 40);
  binder->BindInt(7, -5);
  ASSERT_TRUE(binder->Execute());

  auto reader = op_->ExecuteReader(u"SELECT a, b, c, d, e, f, g, h, typeof(unbound), typeof(c) FROM v;");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Read());
  bool ok = false;
  EXPECT_EQ(reader->GetString16(0, &ok), u"wide ü");
  EXPECT_TRUE(ok);
  EXPECT_EQ(reader->GetString(1), "utf8 \xc3\xbc");
  EXPECT_EQ(reader->GetBlob(2), std::string("\0\x01\x02", 3));
  EXPECT_EQ(reader->GetString16(3), u"abc");
  EXPECT_EQ(reader->GetString(4), "xyz");
  EXPECT_EQ(reader->GetDouble(5), 0.25);
  EXPECT_EQ(reader->GetInt64(6), int64_t{1} << 40);
  EXPECT_EQ(reader->GetInt(7), -5);
  // Index 8 was never bound; typeof returns the text "null" for it, not a null value.
  EXPECT_EQ(reader->GetString(8), "null");
  EXPECT_EQ(reader->GetString(9), "blob");
  EXPECT_FALSE(reader->Read());
}

TEST_F(BinderReaderTest, NamedParametersCountInTheOrderTheyAppear) {
  // :label is index 0 because it comes first in the SQL, although x is the first column of the
  // table.
  auto binder = op_->CreateBinder(u"INSERT INTO t(label, x) VALUES(:label, :x);");
  binder->BindString16(0, u"first parameter");
  binder->BindInt(1, 9);
  ASSERT_TRUE(binder->Execute());
  EXPECT_EQ(Rows(), "9:first parameter");
}

TEST_F(BinderReaderTest, BadIndexesAreIgnored) {
  auto binder = op_->CreateBinder(u"INSERT INTO t(x, label) VALUES(?, ?);");
  binder->BindInt(0, 1);
  // Index 2 is one past the last parameter. SQLite counts parameters from 1, so INT_MAX is the
  // value at which adding one would overflow. A bad index must neither touch the label nor make
  // Execute fail.
  for (int index : {-1, 2, 100, INT_MAX}) binder->BindString16(index, u"ignored");
  ASSERT_TRUE(binder->Execute());
  EXPECT_EQ(Rows(), "1:NULL");
}

TEST_F(BinderReaderTest, BinderRunsOnce) {
  auto binder = op_->CreateBinder(u"INSERT INTO t(x, label) VALUES(?, 'once');");
  binder->BindInt(0, 1);
  ASSERT_TRUE(binder->Execute());
  // A bind after the run is accepted without complaint but has no effect, as the single row at the
  // end shows.
  binder->BindInt(0, 2);
  EXPECT_FALSE(binder->Execute());
  EXPECT_EQ(binder->ExecuteReader(), nullptr);
  EXPECT_EQ(Rows(), "1:once");
}

TEST_F(BinderReaderTest, FailingStatementsReportFalseAndOthersCarryOn) {
  // A syntax error, a missing table, an empty text and a lone comment all leave nothing to run.
  // CreateBinder still returns an object, so callers learn of the failure from Execute or
  // ExecuteReader and may bind before that.
  for (const char16_t* sql : {u"INSERT INTO t VALUESS (?);", u"INSERT INTO missing VALUES(?);", u"", u"  -- "}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(sql)));
    auto binder = op_->CreateBinder(sql);
    ASSERT_NE(binder, nullptr);
    binder->BindInt(0, 1);
    binder->BindString16(1, u"x");
    EXPECT_FALSE(binder->Execute());
    EXPECT_EQ(op_->CreateBinder(sql)->ExecuteReader(), nullptr);
  }
  EXPECT_TRUE(Insert(1, u"a"));
  EXPECT_FALSE(Insert(1, u"duplicate"));  // UNIQUE
  // The same SQL text has just failed on the duplicate, so this shows that a reused statement does
  // not carry the error over.
  EXPECT_TRUE(Insert(2, u"b"));
  EXPECT_EQ(Rows(), "1:a,2:b");
}

TEST_F(BinderReaderTest, ManyBindersOfOneStatement) {
  // Two alive at once get separate statements.
  auto first = op_->CreateBinder(u"INSERT INTO t(x, label) VALUES(?, ?);");
  // If both binders shared one statement, the binds below would overwrite each other. They are
  // interleaved and run in reverse order to bring that out.
  auto second = op_->CreateBinder(u"INSERT INTO t(x, label) VALUES(?, ?);");
  first->BindInt(0, 1);
  second->BindInt(0, 2);
  first->BindString16(1, u"first");
  second->BindString16(1, u"second");
  ASSERT_TRUE(second->Execute());
  ASSERT_TRUE(first->Execute());
  // A reused statement starts with nothing bound.
  auto third = op_->CreateBinder(u"INSERT INTO t(x, label) VALUES(?, ?);");
  // The label is left unbound on purpose: a value kept from an earlier run would appear in place
  // of NULL.
  third->BindInt(0, 3);
  ASSERT_TRUE(third->Execute());
  for (int x = 4; x <= 50; ++x) ASSERT_TRUE(Insert(x, u"loop"));
  EXPECT_EQ(Rows().substr(0, 27), "1:first,2:second,3:NULL,4:l");

  // The same text after the table changed shape.
  ASSERT_TRUE(op_->Execute(u"DROP TABLE t; CREATE TABLE t(extra, x INTEGER, label TEXT);"));
  // The text was first used with a two-column table, and now x and label are the second and third
  // columns. The values must follow the column names.
  EXPECT_TRUE(Insert(7, u"new shape"));
  EXPECT_EQ(Rows(), "7:new shape");
}

TEST(StatementCacheTest, AStatementHandedBackWithItsTextIsLentAgain) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &handle), SQLITE_OK);
  vuzurur::sqlite::Sqlite3Database db(handle);
  const std::u16string sql = u"SELECT 1;";
  std::u16string text;
  // The second argument receives the SQL text, which is handed back together with the statement so
  // that the cache can file it again.
  sqlite3_stmt* first = db.Acquire(sql, &text);
  EXPECT_EQ(text, sql);
  db.Release(std::move(text), first);
  std::u16string again;
  // The same pointer proves that the statement was reused and not prepared anew.
  EXPECT_EQ(db.Acquire(sql, &again), first);
  EXPECT_EQ(again, sql);
  // While it is lent out, another borrower gets a statement of its own; of
  // two handed back with the same text, the cache keeps the one back first.
  sqlite3_stmt* other = db.Acquire(sql);
  EXPECT_NE(other, first);
  // Goes back before first, so other is the one the cache lends next for this text.
  db.Release(std::u16string_view(sql), other);
  db.Release(std::move(again), first);
  EXPECT_EQ(db.Acquire(sql), other);
  db.Release(std::u16string_view(sql), other);
}

TEST_F(BinderReaderTest, ReaderWalksEachRowOnce) {
  for (int x = 1; x <= 3; ++x) ASSERT_TRUE(Insert(x, u"row"));
  auto binder = op_->CreateBinder(u"SELECT x, label FROM t WHERE x >= ? ORDER BY x;");
  binder->BindInt(0, 2);
  auto reader = binder->ExecuteReader();
  ASSERT_NE(reader, nullptr);

  // Starts as true so that the failed read is seen to set it to false.
  bool ok = true;
  EXPECT_EQ(reader->GetInt(0, &ok), 0);  // no row yet
  EXPECT_FALSE(ok);
  EXPECT_EQ(reader->GetColumnName16(1, &ok), u"label");  // names need no row
  EXPECT_TRUE(ok);

  std::vector<int32_t> seen;
  while (reader->Read()) {
    seen.push_back(reader->GetInt(0, &ok));
    EXPECT_TRUE(ok);
    // The two columns are 0 and 1, so these are the nearest indexes outside on either side. Values
    // and column names both have to refuse them.
    for (int bad : {-1, 2}) {
      EXPECT_EQ(reader->GetString16(bad, &ok), u"");
      EXPECT_FALSE(ok);
      EXPECT_EQ(reader->GetColumnName16(bad, &ok), u"");
      EXPECT_FALSE(ok);
    }
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 3}));
  // Stepping a finished SQLite statement again can restart it, so the reader has to remember that
  // it reached the end.
  EXPECT_FALSE(reader->Read());  // the query does not start over
  EXPECT_EQ(reader->GetInt(0, &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(reader->Close());
  EXPECT_FALSE(reader->Read());
}

TEST_F(BinderReaderTest, ReaderFailures) {
  // SQL that cannot be prepared gives no reader at all, so callers must check for null before they
  // read.
  EXPECT_EQ(op_->ExecuteReader(u"SELEKT 1;"), nullptr);
  EXPECT_EQ(op_->ExecuteReader(u"SELECT * FROM missing;"), nullptr);
  // A query that fails while running: Read is false.
  auto reader = op_->ExecuteReader(u"SELECT abs(-9223372036854775807 - 1);");
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->Read());
}

TEST_F(BinderReaderTest, ClosingAReaderEndsItsReadLock) {
  for (int x = 1; x <= 3; ++x) ASSERT_TRUE(Insert(x, u"row"));
  auto reader = op_->ExecuteReader(u"SELECT x FROM t;");
  // Reading one of three rows leaves the query unfinished, and that is what keeps the read lock
  // held.
  ASSERT_TRUE(reader->Read());

  RawDb writer(NativePath("test.db"), "");
  // The other connection cannot commit while the lock is held; the same insert goes through once
  // the reader is closed.
  EXPECT_EQ(writer.Exec("INSERT INTO t VALUES(10, 'w');"), SQLITE_BUSY);
  EXPECT_TRUE(reader->Close());
  EXPECT_EQ(writer.Exec("INSERT INTO t VALUES(10, 'w');"), SQLITE_OK);
}

TEST_F(BinderReaderTest, ReadersAndBindersOutliveTheirOperator) {
  for (int x = 1; x <= 3; ++x) ASSERT_TRUE(Insert(x, u"row"));
  auto reader = op_->ExecuteReader(u"SELECT x FROM t ORDER BY x;");
  auto binder = op_->CreateBinder(u"INSERT INTO t(x) VALUES(?);");
  ASSERT_TRUE(reader->Read());
  EXPECT_EQ(reader->GetInt(0), 1);

  // Closing must succeed with a query half read and a binder not yet run. From then on both
  // objects act as if they had no row and no statement.
  ASSERT_TRUE(op_->Close());
  bool ok = true;
  EXPECT_FALSE(reader->Read());
  EXPECT_EQ(reader->GetInt(0, &ok), 0);
  EXPECT_FALSE(ok);
  binder->BindInt(0, 99);
  EXPECT_FALSE(binder->Execute());

  // The file is free again at once, even with the reader still alive.
  {
    RawDb writer(NativePath("test.db"), "");
    // Would be busy if the surviving reader still held its lock.
    EXPECT_EQ(writer.Exec("INSERT INTO t VALUES(10, 'w');"), SQLITE_OK);
  }
  // Reopened, the operator works; the old reader does not come back to life.
  ASSERT_TRUE(op_->Open(Path("test.db"), "", 0));
  // Uses 4 because 1 to 3 and 10 are taken in the UNIQUE column.
  EXPECT_TRUE(Insert(4, u"after reopen"));
  EXPECT_FALSE(reader->Read());

  auto late = op_->ExecuteReader(u"SELECT x FROM t;");
  op_.reset();  // the operator is destroyed first
  EXPECT_FALSE(late->Read());
  // Close reports success even though the operator has gone, so cleanup code may call it in either
  // order.
  EXPECT_TRUE(late->Close());
  EXPECT_TRUE(reader->Close());
}

}  // namespace
