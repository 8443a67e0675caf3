// The operator's queries, table helpers, transactions, null mode and
// EnsureTable, against real files.
#include <gtest/gtest.h>

#include <string>

#include "db_test_util.h"
#include "dbaccess/db_sync_operator.h"

namespace {

using dbtest::RawDb;
using vuzurur::CreateDBSyncOperator;
using vuzurur::DBSyncOperatorPtr;

class OperatorTest : public dbtest::DbFolderTest {
 protected:
  void SetUp() override {
    op_ = CreateDBSyncOperator();
    // This creates test.db for each test of the fixture, including those that go on to use another
    // operator.
    ASSERT_TRUE(op_->Open(Path("test.db"), "", 0));
  }

  // The name goes into the SQL as it is, so a caller must pass any quotes it needs, as in
  // "\"it's\"". A failed query is reported and returns -1, which no real count can equal.
  int32_t Count(std::u16string_view table) {
    int32_t n = -1;
    EXPECT_TRUE(op_->ExecuteInt(u"SELECT count(*) FROM " + std::u16string(table) + u";", n));
    return n;
  }

  DBSyncOperatorPtr op_;
};

TEST_F(OperatorTest, FirstValueOfEveryKind) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a value passed through one would
  // come back as 9007199254740992.
  ASSERT_TRUE(op_->Execute(
      u"CREATE TABLE v(i INTEGER, big INTEGER, d REAL, s TEXT, b BLOB);"
      u"INSERT INTO v VALUES(42, 9007199254740993, 2.5, 'grüße ✓', x'00ff00');"));
  int32_t i = 0;
  int64_t big = 0;
  double d = 0;
  std::string s8, blob;
  std::u16string s16;
  EXPECT_TRUE(op_->ExecuteInt(u"SELECT i FROM v;", i));
  EXPECT_TRUE(op_->ExecuteInt64(u"SELECT big FROM v;", big));
  EXPECT_TRUE(op_->ExecuteDouble(u"SELECT d FROM v;", d));
  EXPECT_TRUE(op_->ExecuteString(u"SELECT s FROM v;", s8));
  EXPECT_TRUE(op_->ExecuteString16(u"SELECT s FROM v;", s16));
  EXPECT_TRUE(op_->ExecuteBlob(u"SELECT b FROM v;", blob));
  EXPECT_EQ(i, 42);
  EXPECT_EQ(big, 9007199254740993LL);
  EXPECT_EQ(d, 2.5);
  // The literal is split before the "e" because a hexadecimal escape takes in every hex digit that
  // follows, so \x9f would otherwise swallow that letter.
  EXPECT_EQ(s8, "gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93");
  EXPECT_EQ(s16, u"grüße ✓");
  // The length is given because the blob starts and ends with a zero byte; a conversion that stops
  // at zero would return an empty string.
  EXPECT_EQ(blob, std::string("\0\xff\0", 3));
}

// Every one-value query that cannot deliver a value reports false and leaves
// its output as it was.
void ExpectNoValue(vuzurur::IDBSyncOperator& op, std::u16string_view sql) {
  // The starting values are neither zero nor empty, so an output that is reset on failure is
  // noticed as well as one that is filled.
  int32_t i = 7;
  int64_t big = 8;
  double d = 9.5;
  std::string s8 = "s8", blob = "blob";
  std::u16string s16 = u"s16";
  EXPECT_FALSE(op.ExecuteInt(sql, i));
  EXPECT_FALSE(op.ExecuteInt64(sql, big));
  EXPECT_FALSE(op.ExecuteDouble(sql, d));
  EXPECT_FALSE(op.ExecuteString(sql, s8));
  EXPECT_FALSE(op.ExecuteString16(sql, s16));
  EXPECT_FALSE(op.ExecuteBlob(sql, blob));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(big, 8);
  EXPECT_EQ(d, 9.5);
  EXPECT_EQ(s8, "s8");
  EXPECT_EQ(s16, u"s16");
  EXPECT_EQ(blob, "blob");
}

TEST_F(OperatorTest, QueriesWithoutAValueReportFalseAndLeaveOutputs) {
  ASSERT_TRUE(op_->Execute(u"CREATE TABLE v(x); INSERT INTO v VALUES(1);"));
  // In order: a valid query with no rows, a syntax error, a missing table and an empty text.
  for (const char16_t* sql : {u"SELECT x FROM v WHERE 0;", u"SELEC x FROM v;", u"SELECT x FROM missing;", u""}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(sql)));
    ExpectNoValue(*op_, sql);
  }
}

TEST_F(OperatorTest, OperatorThatIsNotOpenReportsFailure) {
  DBSyncOperatorPtr never_opened = CreateDBSyncOperator();
  ASSERT_TRUE(op_->Close());
  // Both ways of being closed are covered: an operator that was never opened, and one that was
  // opened and then closed.
  for (vuzurur::IDBSyncOperator* op : {never_opened.get(), op_.get()}) {
    ExpectNoValue(*op, u"SELECT 1;");
    EXPECT_FALSE(op->Execute(u"CREATE TABLE t(x);"));
    int32_t changes = -1;
    EXPECT_FALSE(op->ExecuteNonQuery(u"CREATE TABLE t(x);", &changes, true, true));
    EXPECT_EQ(changes, -1);
    EXPECT_FALSE(op->IsTableExist(u"sqlite_master"));
    EXPECT_FALSE(op->DropTable(u"t"));
    EXPECT_FALSE(op->ClearTable(u"t"));
    EXPECT_EQ(op->ExecuteReader(u"SELECT 1;"), nullptr);
    EXPECT_EQ(op->CreateBinder(u"SELECT 1;"), nullptr);
    EXPECT_FALSE(op->BeginTransaction());
    EXPECT_FALSE(op->Commit());
    EXPECT_FALSE(op->Rollback());
    // Closing an operator that is already closed counts as success, unlike the other calls here.
    EXPECT_TRUE(op->Close());
  }
  // A failed open leaves it closed, and it can be opened again.
  EXPECT_FALSE(op_->Open(Path("missing-folder/x.db"), "", 0));
  EXPECT_FALSE(op_->Execute(u"CREATE TABLE t(x);"));
  EXPECT_TRUE(op_->Open(Path("test.db"), "", 0));
  EXPECT_TRUE(op_->Execute(u"CREATE TABLE t(x);"));
}

TEST_F(OperatorTest, TableHelpersQuoteNames) {
  EXPECT_FALSE(op_->IsTableExist(u"keep"));
  ASSERT_TRUE(op_->Execute(u"CREATE TABLE keep(x); INSERT INTO keep VALUES(1), (2), (3);"
                           u"CREATE TABLE \"it's\"(x); INSERT INTO \"it's\" VALUES(1);"));
  EXPECT_TRUE(op_->IsTableExist(u"keep"));
  EXPECT_TRUE(op_->IsTableExist(u"it's"));
  // Pasted unescaped between single quotes, this name would make a condition that is true for
  // every row, and the table would seem to exist.
  EXPECT_FALSE(op_->IsTableExist(u"x' OR '1'='1"));

  EXPECT_TRUE(op_->ClearTable(u"it's"));
  // Clearing removes the rows but keeps the table; had it been dropped, the query in Count would
  // fail.
  EXPECT_EQ(Count(u"\"it's\""), 0);
  EXPECT_TRUE(op_->DropTable(u"it's"));
  EXPECT_FALSE(op_->IsTableExist(u"it's"));
  EXPECT_TRUE(op_->DropTable(u"never-there"));

  // Names that try to break out of their quotes stay names.
  op_->DropTable(u"x'; DROP TABLE keep; --");
  // Here a double quote tries to end a quoted identifier, while the name above uses a single
  // quote. The results of both calls are ignored, since what matters is that the three rows of
  // keep survive.
  op_->ClearTable(u"x\"; DELETE FROM keep; --");
  EXPECT_EQ(Count(u"keep"), 3);
}

TEST_F(OperatorTest, ExecuteRunsStatementsInOrderUpToTheFirstFailure) {
  ASSERT_TRUE(op_->Execute(u"CREATE TABLE a(x); INSERT INTO a VALUES(1); INSERT INTO a VALUES(2);"));
  EXPECT_EQ(Count(u"a"), 2);
  // The statements before the failing one keep their effect: 3 joins the two existing rows, the
  // second statement fails, and 4 is never inserted, which leaves three rows.
  EXPECT_FALSE(op_->Execute(u"INSERT INTO a VALUES(3); INSERT INTO missing VALUES(1); INSERT INTO a VALUES(4);"));
  EXPECT_EQ(Count(u"a"), 3);
}

TEST_F(OperatorTest, TransactionsCommitRollBackAndReplaceAnOpenOne) {
  ASSERT_TRUE(op_->Execute(u"CREATE TABLE t(x);"));
  // With no transaction open, both calls report failure instead of doing nothing quietly.
  EXPECT_FALSE(op_->Commit());
  EXPECT_FALSE(op_->Rollback());

  ASSERT_TRUE(op_->BeginTransaction());
  ASSERT_TRUE(op_->Execute(u"INSERT INTO t VALUES('rolled back');"));
  ASSERT_TRUE(op_->Rollback());
  EXPECT_FALSE(op_->Commit());  // nothing open any more

  ASSERT_TRUE(op_->BeginTransaction());
  ASSERT_TRUE(op_->Execute(u"INSERT INTO t VALUES('abandoned');"));
  ASSERT_TRUE(op_->BeginTransaction());  // the abandoned one is rolled back
  ASSERT_TRUE(op_->Execute(u"INSERT INTO t VALUES('committed');"));
  ASSERT_TRUE(op_->Commit());

  ASSERT_TRUE(op_->BeginTransaction());
  ASSERT_TRUE(op_->Execute(u"INSERT INTO t VALUES('open at close');"));
  // Closing with a transaction open must discard its row, so the fresh connection below finds just
  // the one committed row and the result has no separator.
  ASSERT_TRUE(op_->Close());

  RawDb raw(NativePath("test.db"), "");
  EXPECT_EQ(raw.Text("SELECT group_concat(x, '|') FROM t;"), "committed");
}

TEST_F(OperatorTest, ExecuteNonQueryCountsChangesAndWrapsATransaction) {
  ASSERT_TRUE(op_->Execute(u"CREATE TABLE t(x); INSERT INTO t VALUES(1), (2), (3);"));
  int32_t changes = -1;
  // The condition matches 2 and 3, which become 12 and 13, so two changes are counted. The later
  // delete matches only the remaining 1.
  ASSERT_TRUE(op_->ExecuteNonQuery(u"UPDATE t SET x = x + 10 WHERE x >= 2;", &changes, true, false));
  EXPECT_EQ(changes, 2);
  ASSERT_TRUE(op_->ExecuteNonQuery(u"DELETE FROM t WHERE x = 1;", &changes, false, true));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(op_->Commit());  // committed by the call

  // The operator is still open, and a second connection sees only committed data, so this result
  // also shows that both calls left nothing pending.
  RawDb raw(NativePath("test.db"), "");
  EXPECT_EQ(raw.Text("SELECT group_concat(x, '|') FROM t;"), "12|13");
}

TEST_F(OperatorTest, NullModeAnswersEverythingWithoutADatabase) {
  DBSyncOperatorPtr op = CreateDBSyncOperator();
  // This exact name switches the operator to null mode. No folder is put before it, unlike the
  // real paths in the other tests.
  ASSERT_TRUE(op->Open(u"null_db_file", "", 0));

  int32_t i = 7;
  int64_t big = 8;
  double d = 9.5;
  std::string s8 = "s8", blob = "blob";
  std::u16string s16 = u"s16";
  // Text that is not SQL succeeds because nothing is run. The outputs are set to zero or empty,
  // the opposite of a failed query, which leaves them alone.
  EXPECT_TRUE(op->ExecuteInt(u"not even sql", i));
  EXPECT_TRUE(op->ExecuteInt64(u"not even sql", big));
  EXPECT_TRUE(op->ExecuteDouble(u"not even sql", d));
  EXPECT_TRUE(op->ExecuteString(u"not even sql", s8));
  EXPECT_TRUE(op->ExecuteString16(u"not even sql", s16));
  EXPECT_TRUE(op->ExecuteBlob(u"not even sql", blob));
  EXPECT_EQ(i, 0);
  EXPECT_EQ(big, 0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(s8, "");
  EXPECT_EQ(s16, u"");
  EXPECT_EQ(blob, "");

  int32_t changes = 5;
  EXPECT_TRUE(op->ExecuteNonQuery(u"not even sql", &changes, true, true));
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(op->IsTableExist(u"t"));
  EXPECT_TRUE(op->Execute(u"not even sql"));
  EXPECT_TRUE(op->DropTable(u"t"));
  EXPECT_TRUE(op->ClearTable(u"t"));
  EXPECT_TRUE(op->BeginTransaction());
  EXPECT_TRUE(op->Commit());
  // Succeeds even though the commit before it ended the transaction; a real database reports
  // failure there.
  EXPECT_TRUE(op->Rollback());

  auto reader = op->ExecuteReader(u"not even sql");
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->Read());
  // Starts false, so the first getter has to set it. That getter reports success for a column of a
  // reader that has no row.
  bool ok = false;
  EXPECT_EQ(reader->GetInt(3, &ok), 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(reader->GetString16(0, &ok), u"");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(reader->Close());

  auto binder = op->CreateBinder(u"not even sql");
  ASSERT_NE(binder, nullptr);
  binder->BindInt(0, 1);
  EXPECT_TRUE(binder->Execute());
  auto binder_reader = binder->ExecuteReader();
  ASSERT_NE(binder_reader, nullptr);
  EXPECT_FALSE(binder_reader->Read());

  // Null mode lasts: a later open of a real path touches nothing.
  EXPECT_TRUE(op->Close());
  EXPECT_TRUE(op->Open(Path("real.db"), "", 0));
  EXPECT_TRUE(op->Execute(u"CREATE TABLE t(x);"));
  // Only the file made by SetUp is there, so opening real.db and running a statement on it created
  // nothing.
  EXPECT_EQ(Listing(), std::vector<std::string>{"test.db"});
}

TEST_F(OperatorTest, EnsureTableCreatesOnlyWhenMissing) {
  // The script also inserts a row, so the later count of 1 shows that it took effect once although
  // EnsureTable was called twice.
  const std::u16string create = u"CREATE TABLE items(x); INSERT INTO items VALUES('seed');";
  EXPECT_TRUE(vuzurur::EnsureTable(Path("ensure.db"), u"items", create, "pw"));
  EXPECT_TRUE(vuzurur::EnsureTable(Path("ensure.db"), u"items", create, "pw"));
  {
    RawDb raw(NativePath("ensure.db"), "pw");
    EXPECT_EQ(raw.Text("SELECT count(*) FROM items;"), "1");
  }
  // The table is missing, so the script does run, and its syntax error has to reach the caller as
  // false.
  EXPECT_FALSE(vuzurur::EnsureTable(Path("ensure.db"), u"other", u"CREATE TABLE broken(", "pw"));
  EXPECT_FALSE(vuzurur::EnsureTable(Path("missing-folder/ensure.db"), u"items", create, "pw"));
  // The table exists, but with the wrong password that cannot be established, so the call fails.
  EXPECT_FALSE(vuzurur::EnsureTable(Path("ensure.db"), u"items", create, "wrong password"));
}

}  // namespace
