// What the layer leaves on disk: encrypted files, plain files it encrypts,
// re-keyed files, and files it must not touch.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "db_test_util.h"
#include "dbaccess/db_sync_operator.h"
#include "dbaccess/sqlite3/sqlite3_connection.h"
#include "support/temp_environment.h"

namespace {

using dbtest::FileContains;
using dbtest::RawDb;
using vuzurur::CreateDBSyncOperator;
using vuzurur::DBSyncOperatorPtr;

// Shaped like the derived passwords: 32 hexadecimal characters.
const std::string kPassword = "5f77dcd50a69b57a5f174e66c8fa5272";
// A text written into databases and then looked for in their bytes.
const std::string kMarker = "marker-text-7f3a91";
// The explicit length keeps the zero byte: 15 characters and one zero make 16 bytes, while the
// literal alone would give a string of 15.
const std::string kPlainHeader("SQLite format 3\0", 16);

// The same seed gives the same bytes on every run, because the standard fixes the output of
// mt19937, so a failing case can be repeated.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

class EncryptionTest : public dbtest::DbFolderTest {
 protected:
  // A database holding one row with the marker, written through the layer.
  void WriteMarkerDb(const std::string& name, const std::string& password) {
    // A failed ASSERT here leaves only this helper; the calling test continues with whatever file
    // exists by then.
    DBSyncOperatorPtr op = CreateDBSyncOperator();
    ASSERT_TRUE(op->Open(Path(name), password, 0));
    ASSERT_TRUE(op->Execute(u"CREATE TABLE notes(body TEXT);"));
    auto binder = op->CreateBinder(u"INSERT INTO notes(body) VALUES(?);");
    // Binder positions start at 0, unlike those of SQLite's own bind functions, which start at 1.
    binder->BindString(0, kMarker);
    ASSERT_TRUE(binder->Execute());
    // The binder is still in scope, so closing has to succeed while one exists.
    ASSERT_TRUE(op->Close());
  }
};

TEST_F(EncryptionTest, NewFileWithPasswordIsEncryptedOnDisk) {
  WriteMarkerDb("new.db", kPassword);
  const std::string file = NativePath("new.db");

  const std::string bytes = qvtest::ReadFile(file);
  // An empty file would pass both of the checks below without proving anything.
  ASSERT_GT(bytes.size(), 0u);
  EXPECT_NE(bytes.substr(0, 16), kPlainHeader);
  EXPECT_FALSE(FileContains(file, kMarker));

  {
    RawDb without_key(file, "");
    // SQLite reads the file only when a statement needs it, so a missing or wrong key shows up at
    // the first query and not in RawDb's constructor.
    EXPECT_EQ(without_key.Exec("SELECT count(*) FROM notes;"), SQLITE_NOTADB);
  }
  {
    RawDb wrong_key(file, "not the password");
    EXPECT_EQ(wrong_key.Text("SELECT body FROM notes;"), std::nullopt);
  }
  RawDb with_key(file, kPassword);
  EXPECT_EQ(with_key.Text("SELECT body FROM notes;"), kMarker);
}

TEST_F(EncryptionTest, SqlcipherShellReadsTheFileOnlyWithTheKey) {
  // The shell's "command -v" exits with a nonzero status when the program is not found, which
  // skips the test on machines without it.
  if (std::system("command -v sqlcipher >/dev/null 2>&1") != 0) GTEST_SKIP() << "sqlcipher shell not installed";
  WriteMarkerDb("shell.db", kPassword);

  const auto run_shell = [&](const std::string& script) {
    const std::string script_path = folder_ + "/script.sql";
    // The script is fed in from a file, so the single quotes around the key need no escaping
    // inside the quoted shell command.
    qvtest::WriteFile(script_path, script);
    // Standard error is merged into the pipe because the check for the error message searches the
    // same output as the check for the marker.
    const std::string command = "sqlcipher '" + NativePath("shell.db") + "' < '" + script_path + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buf[256];
      while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
      pclose(pipe);
    }
    return output;
  };

  EXPECT_NE(run_shell("PRAGMA key = '" + kPassword + "';\nSELECT body FROM notes;\n").find(kMarker),
            std::string::npos);
  const std::string without_key = run_shell("SELECT body FROM notes;\n");
  EXPECT_EQ(without_key.find(kMarker), std::string::npos);
  EXPECT_NE(without_key.find("file is encrypted or is not a database"), std::string::npos) << without_key;
}

TEST_F(EncryptionTest, PlainDatabaseOpenedWithPasswordIsEncryptedWithEverythingKept) {
  const std::string file = NativePath("plain.db");
  {
    RawDb plain(file, "");
    // The recursive query yields 1 to 499, so those rows take ids 1 to 499 and the marker gets id
    // 500. The row added later through the layer must then get 501, which shows that the
    // AUTOINCREMENT state survived the conversion along with the rows, the index and user_version.
    ASSERT_EQ(plain.Exec("CREATE TABLE notes(id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT);"
                         "CREATE INDEX notes_body ON notes(body);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 499)"
                         "  INSERT INTO notes(body) SELECT 'row ' || i FROM n;"
                         "INSERT INTO notes(body) VALUES('" + kMarker + "');"
                         "PRAGMA user_version = 5;"),
              SQLITE_OK);
  }
  // Proves that the search finds the marker while the file is plain; without this, its absence
  // after encryption would mean little.
  ASSERT_TRUE(FileContains(file, kMarker));

  DBSyncOperatorPtr op = CreateDBSyncOperator();
  ASSERT_TRUE(op->Open(Path("plain.db"), kPassword, 1000));
  int32_t count = 0;
  EXPECT_TRUE(op->ExecuteInt(u"SELECT count(*) FROM notes;", count));
  EXPECT_EQ(count, 500);
  ASSERT_TRUE(op->Execute(u"INSERT INTO notes(body) VALUES('after');"));
  ASSERT_TRUE(op->Close());

  EXPECT_FALSE(FileContains(file, kMarker));
  EXPECT_NE(qvtest::ReadFile(file).substr(0, 16), kPlainHeader);
  EXPECT_EQ(Listing(), std::vector<std::string>{"plain.db"});  // no copy left behind
  {
    RawDb with_key(file, kPassword);
    EXPECT_EQ(with_key.Text("SELECT count(*) FROM notes;"), "501");
    EXPECT_EQ(with_key.Text("SELECT body FROM notes WHERE id = 500;"), kMarker);
    EXPECT_EQ(with_key.Text("SELECT id FROM notes WHERE body = 'after';"), "501");
    EXPECT_EQ(with_key.Text("SELECT count(*) FROM sqlite_master WHERE name = 'notes_body';"), "1");
    EXPECT_EQ(with_key.Text("PRAGMA user_version;"), "5");
  }

  // Now it is encrypted: without the password it no longer opens, and
  // opening it with the password again changes nothing.
  const std::string encrypted = qvtest::ReadFile(file);
  // The password-less attempt must fail without writing, so the file is compared byte for byte
  // with the copy taken just before.
  EXPECT_FALSE(op->Open(Path("plain.db"), "", 0));
  EXPECT_EQ(qvtest::ReadFile(file), encrypted);
  ASSERT_TRUE(op->Open(Path("plain.db"), kPassword, 0));
  EXPECT_TRUE(op->ExecuteInt(u"SELECT count(*) FROM notes;", count));
  EXPECT_EQ(count, 501);
}

TEST_F(EncryptionTest, ReKeyedDatabaseOpensOnlyWithTheNewPassword) {
  {
    // The block destroys the connection before the file is read below, so the bytes compared later
    // are not taken while it is still in use.
    vuzurur::sqlite::Sqlite3Connection connection;
    connection.open(Path("rekey.db"));
    // The password is set before the first statement, since SQLCipher needs its key before the
    // database is first read or written.
    connection.SetAccessPassword("first password");
    connection.executenonquery(u"CREATE TABLE t(x TEXT); INSERT INTO t VALUES('kept');");
    connection.ResetAccessPassword(kPassword);
    // Writing once more on the same connection checks that it keeps working under the new key.
    // With the row from before the change, this makes the count of 2 expected at the end.
    connection.executenonquery(u"INSERT INTO t VALUES('after');");
  }
  const std::string bytes = qvtest::ReadFile(NativePath("rekey.db"));

  DBSyncOperatorPtr op = CreateDBSyncOperator();
  EXPECT_FALSE(op->Open(Path("rekey.db"), "first password", 0));
  EXPECT_EQ(qvtest::ReadFile(NativePath("rekey.db")), bytes);

  ASSERT_TRUE(op->Open(Path("rekey.db"), kPassword, 0));
  int32_t count = 0;
  EXPECT_TRUE(op->ExecuteInt(u"SELECT count(*) FROM t;", count));
  EXPECT_EQ(count, 2);
}

// A plain database whose first table page is overwritten: its header still
// reads, but its content cannot be copied.
std::string DamagedPlainDatabase(const std::string& path) {
  {
    RawDb plain(path, "");
    // 300 rows of 200 characters are about 60,000 bytes, far more than one page, so the file has a
    // second page to overwrite.
    plain.Exec("CREATE TABLE t(x TEXT);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
               "  INSERT INTO t SELECT printf('%0200d', i) FROM n;");
  }
  std::string bytes = qvtest::ReadFile(path);
  // The SQLite header stores the page size at offset 16, high byte first: bytes 0x10 and 0x00 give
  // 0x10 << 8 | 0x00 = 4096. The casts keep bytes of 0x80 and above from turning negative where
  // char is signed.
  const size_t page_size = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  // Starting at offset page_size replaces exactly the second page. The first page, with the header
  // and the schema, stays intact, so the damage shows only when the table's content is read.
  bytes.replace(page_size, page_size, RandomBytes(page_size, 7));
  return bytes;
}

TEST_F(EncryptionTest, FileThatOpensNeitherWayIsLeftExactlyAsItWas) {
  WriteMarkerDb("other_password.db", "another password");
  const std::string encrypted = qvtest::ReadFile(NativePath("other_password.db"));

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The cases go from content that is no database at all to a file with a valid header and schema
  // but an unreadable table. The last ones matter because a check of the header alone would take
  // them for plain databases ready to be encrypted.
  const Case cases[] = {
      {"random bytes", RandomBytes(8192, 1)},
      {"a text file", std::string(2000, 'a') + "\nnot a database\n"},
      {"encrypted under another password", encrypted},
      {"truncated encrypted database", encrypted.substr(0, 1500)},
      {"plain header, garbage after", kPlainHeader + RandomBytes(4080, 2)},
      {"plain database with a damaged page", DamagedPlainDatabase(NativePath("damaged_source.db"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::WriteFile(NativePath("victim.db"), c.bytes);
    // Taken after the victim is written, so the list already holds it and the source databases;
    // any further name afterwards was left behind by the failed open.
    const std::vector<std::string> before = Listing();

    DBSyncOperatorPtr op = CreateDBSyncOperator();
    EXPECT_FALSE(op->Open(Path("victim.db"), kPassword, 0));
    int32_t out = -1;
    EXPECT_FALSE(op->ExecuteInt(u"SELECT 1;", out));  // left closed

    EXPECT_EQ(qvtest::ReadFile(NativePath("victim.db")), c.bytes);
    EXPECT_EQ(Listing(), before);
  }
}

TEST_F(EncryptionTest, LockedDatabaseIsNotTakenForAPlainOne) {
  WriteMarkerDb("locked.db", kPassword);
  const std::string bytes = qvtest::ReadFile(NativePath("locked.db"));
  RawDb holder(NativePath("locked.db"), kPassword);
  // The exclusive transaction keeps other connections from reading, and the insert makes SQLite
  // create the rollback journal that the listing below expects.
  ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE; INSERT INTO notes VALUES('pending');"), SQLITE_OK);

  DBSyncOperatorPtr op = CreateDBSyncOperator();
  EXPECT_FALSE(op->Open(Path("locked.db"), kPassword, 50));
  // Only the database and the holder's journal may be there: a file that cannot be read because of
  // a lock must not start a conversion to a new copy.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"locked.db", "locked.db-journal"}));

  ASSERT_EQ(holder.Exec("ROLLBACK;"), SQLITE_OK);
  EXPECT_EQ(qvtest::ReadFile(NativePath("locked.db")), bytes);
  // The same operator is used again, so the earlier failure must not keep it from opening the file
  // once the lock is gone.
  EXPECT_TRUE(op->Open(Path("locked.db"), kPassword, 50));
}

}  // namespace
