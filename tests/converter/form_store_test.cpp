/*
 * Checks how filled-in web forms are written to an encrypted database, going through real files in
 * a temporary folder. Test forms come from one builder and are written inside a table replacement
 * that is prepared, filled and committed. The tables are then read back with the file's password
 * as rows of text and compared whole. Expected keys count from 1 because preparing a replacement
 * leaves the tables empty, so the order of the writes decides the rows.
 */
#include "converter/converters/form_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/db_password.h"
#include "converter/converters/table_replacement.h"
#include "converter_db_util.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using Rows = std::vector<Row>;

// Builds a form that passes the saving rules as it stands, so a test can spoil one property at a
// time. The user name control comes first and the password second: tests erase the first control
// to drop the user name, and expected control rows follow this order.
FormRecord LoginForm(std::u16string page, std::u16string user, std::u16string password) {
  FormRecord form;
  form.id = u"f";
  form.name = u"login";
  form.url = std::move(page);
  form.action = u"https://example.com/session";
  form.method = u"post";
  form.formtype = kFormTypeLogin;
  form.userSubmitted = true;
  form.controls.push_back({.classname = u"input-text",
                           .id = u"u",
                           .tagname = u"INPUT",
                           .htmltype = u"text",
                           .position = 0,
                           .datatype = kDataTypeUserName,
                           .label = u"",
                           .name = u"user",
                           .value = std::move(user),
                           .maxlength = 64});
  form.controls.push_back({.classname = u"input-text",
                           .id = u"p",
                           .tagname = u"INPUT",
                           .htmltype = u"password",
                           .position = 1,
                           .datatype = kDataTypePassword,
                           .label = u"",
                           .name = u"pass",
                           .value = std::move(password),
                           .maxlength = 64});
  return form;
}

class FormStoreTest : public ::testing::Test {
 protected:
  // The password is derived with the path as input, so path_ must be set before this body runs.
  // Members initialise in declaration order, which is why env_ stands before path_.
  FormStoreTest() { EXPECT_TRUE(base::GetDBPassword(path_, password_)); }

  // Runs `write` inside a prepared replacement and commits.
  template <typename Write>
  void Replace(Write write) {
    // The operator is declared before the replacement that refers to it, so it is destroyed after
    // it. A failed ASSERT here leaves only this helper; the calling test goes on.
    auto db = vuzurur::CreateDBSyncOperator();
    TableReplacement replacement(*db);
    ASSERT_TRUE(PrepareFormTables(replacement, path_));
    write(*db);
    ASSERT_TRUE(replacement.Commit());
  }

  // The time is reduced to whether it is positive, since a real time would differ between runs. A
  // failed read yields a single "no table" row, so it can't pass for an empty table.
  Rows Forms() {
    return ReadRows(path_,
                    u"SELECT key, url, name, action, formtype, last_modified_time > 0 FROM UserFormTable "
                    u"ORDER BY key;",
                    6, password_)
        .value_or(Rows{{u"no table"}});
  }
  // fkey holds the key of the owning UserFormTable row. A NULL tagname is spelled out to tell it
  // from an empty one.
  Rows Controls() {
    return ReadRows(
               path_,
               u"SELECT fkey, id, name, datatype, value, coalesce(tagname, 'NULL') FROM ControlTable ORDER BY key;", 6,
               password_)
        .value_or(Rows{{u"no table"}});
  }

  qvtest::TempEnvironment env_;
  std::u16string path_ = text::FromUtf8(env_.MakeFolder("form")) + u"\\form.db";
  std::string password_;
};

TEST_F(FormStoreTest, SiteKeyIsTheHostWithoutALowerCaseWwwPrefix) {
  const struct {
    std::u16string_view url;
    std::u16string_view key;
  } cases[] = {
      {u"https://www.example.com/login", u"example.com"},
      {u"https://WWW.Example.com/login", u"WWW.Example.com"},
      {u"http://user:pw@www.host.example:8080/a@b", u"host.example"},
      {u"https://wwwexample.com/", u"wwwexample.com"},
      {u"https://mail.example.com", u"mail.example.com"},
      {u"not a url", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(SiteKeyFromUrl(c.url), c.key) << text::ToUtf8(c.url);
}

TEST_F(FormStoreTest, PreparedTablesAreEmptyWhateverTheFileHeld) {
  Replace([](vuzurur::IDBSyncOperator& db) {
    SaveFormRecord(db, LoginForm(u"https://a.example/", u"ann", u"secret-1"));
    AddNeverSaveSite(db, u"https://never.example/");
  });
  // One saved login makes two rows, the form itself and its account pair. The never-save site goes
  // to its own table and adds none here.
  ASSERT_EQ(Forms().size(), 2u);
  // A table of another schema in the way is replaced as well.
  {
    auto db = vuzurur::CreateDBSyncOperator();
    ASSERT_TRUE(db->Open(path_, password_, 0));
    ASSERT_TRUE(
        db->Execute(u"DROP TABLE ControlTable; CREATE TABLE ControlTable (x); INSERT INTO ControlTable VALUES (1);"));
  }
  // Writes nothing, so whatever is read afterwards comes from the preparation alone.
  Replace([](vuzurur::IDBSyncOperator&) {});
  EXPECT_EQ(Forms(), Rows{});
  EXPECT_EQ(Controls(), Rows{});
  EXPECT_EQ(ReadRows(path_, u"SELECT * FROM DontRememberTable;", 2, password_), Rows{});
  // Without its password the file does not open: it is encrypted.
  EXPECT_FALSE(ReadRows(path_, u"SELECT * FROM UserFormTable;", 1));
}

TEST_F(FormStoreTest, OnlyLoginFormsWithAUserNameAreSaved) {
  FormRecord no_user_value = LoginForm(u"https://a.example/", u"", u"secret-1");
  FormRecord no_user_control = LoginForm(u"https://b.example/", u"bob", u"secret-2");
  no_user_control.controls.erase(no_user_control.controls.begin());
  FormRecord accepted = LoginForm(u"https://c.example/", u"cat", u"secret-3");
  accepted.formtype = kFormTypeAccepted;
  FormRecord other_type = LoginForm(u"https://d.example/", u"dan", u"secret-4");
  other_type.formtype = 7;
  Replace([&](vuzurur::IDBSyncOperator& db) {
    for (const FormRecord* form : {&no_user_value, &no_user_control, &accepted, &other_type}) {
      // A form that is passed over still counts as success; only the empty tables below show that
      // it was not stored.
      EXPECT_TRUE(SaveFormRecord(db, *form));
    }
  });
  EXPECT_EQ(Forms(), Rows{});
  EXPECT_EQ(Controls(), Rows{});
}

TEST_F(FormStoreTest, OneAccountPairPerUserNameAcrossSites) {
  Replace([](vuzurur::IDBSyncOperator& db) {
    SaveFormRecord(db, LoginForm(u"https://www.one.example/login", u"o'brien", u"pa'ss"));
    SaveFormRecord(db, LoginForm(u"https://two.example/login", u"o'brien", u"other"));
    SaveFormRecord(db, LoginForm(u"https://two.example/login", u"sam", u"third"));
  });
  // Rows 2 and 5 are account pairs, added right after the first form with a new user name. The
  // second o'brien form is row 3 and gets no pair, although its site and password differ.
  EXPECT_EQ(Forms(), (Rows{{u"1", u"one.example", u"login", u"https://example.com/session", u"1", u"1"},
                           {u"2", u"one.example", u"login", u"https://example.com/session", u"1", u"0"},
                           {u"3", u"two.example", u"login", u"https://example.com/session", u"1", u"1"},
                           {u"4", u"two.example", u"login", u"https://example.com/session", u"1", u"1"},
                           {u"5", u"two.example", u"login", u"https://example.com/session", u"1", u"0"}}));
  // A pair has a single control, of datatype 3, holding the user name but no password and no
  // tagname.
  EXPECT_EQ(Controls(), (Rows{{u"1", u"u", u"user", u"1", u"o'brien", u"INPUT"},
                              {u"1", u"p", u"pass", u"2", u"pa'ss", u"INPUT"},
                              {u"2", u"u", u"user", u"3", u"o'brien", u"NULL"},
                              {u"3", u"u", u"user", u"1", u"o'brien", u"INPUT"},
                              {u"3", u"p", u"pass", u"2", u"other", u"INPUT"},
                              {u"4", u"u", u"user", u"1", u"sam", u"INPUT"},
                              {u"4", u"p", u"pass", u"2", u"third", u"INPUT"},
                              {u"5", u"u", u"user", u"3", u"sam", u"NULL"}}));
  // Forms() shows a pair's time only as not positive; the stored value is exactly -1.
  EXPECT_EQ(ReadRows(path_, u"SELECT last_modified_time FROM UserFormTable WHERE key = 2;", 1, password_),
            (Rows{{u"-1"}}));
}

// The pairs held in memory decide as the table scan does: the same rows,
// whether a pair was written by this writer or was in the table before.
TEST_F(FormStoreTest, AccountPairsInMemoryWriteWhatTheTableScanWrites) {
  // "ann" and "Ann" count as two user names, while the second "ann" and the second "bob" should
  // find a pair already there. That makes five forms and three pairs, eight form rows in all.
  const std::vector<FormRecord> forms = {
      LoginForm(u"https://one.example/", u"ann", u"1"), LoginForm(u"https://two.example/", u"ann", u"2"),
      LoginForm(u"https://two.example/", u"Ann", u"3"), LoginForm(u"https://one.example/", u"bob", u"4"),
      LoginForm(u"https://three.example/", u"bob", u"5")};
  Rows scanned_forms, scanned_controls;
  // The table scan must go first, because its rows are what the second pass is compared with.
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "table scan");
    Replace([&](vuzurur::IDBSyncOperator& db) {
      // A pair already in the table before the writer starts.
      InsertFormRows(db, forms[3]);
      // Loaded after bob's form is in the table, so the later bob form must find that earlier pair
      // in memory.
      AccountPairs pairs;
      if (in_memory) {
        ASSERT_TRUE(pairs.Load(db));
      }
      for (size_t i = 0; i < forms.size(); ++i) {
        // Form 3 is already stored; inserting it again would add a second copy.
        if (i != 3) {
          EXPECT_TRUE(InsertFormRows(db, forms[i], in_memory ? &pairs : nullptr));
        }
      }
    });
    if (!in_memory) {
      scanned_forms = Forms();
      scanned_controls = Controls();
      // Column 3 of a control row is its datatype, and each pair has one control of datatype 3.
      EXPECT_EQ(std::count_if(scanned_controls.begin(), scanned_controls.end(),
                              [](const Row& r) { return r[3] == u"3"; }),
                3);  // ann, Ann, bob
      continue;
    }
    EXPECT_EQ(Forms(), scanned_forms);
    EXPECT_EQ(Controls(), scanned_controls);
  }
}

TEST_F(FormStoreTest, NeverSaveSitesAreStoredAsGiven) {
  Replace([](vuzurur::IDBSyncOperator& db) {
    // The quotes and the SQL text must come back as plain data, with the host neither shortened
    // nor lower-cased. An empty address is stored as well.
    EXPECT_TRUE(AddNeverSaveSite(db, u"https://WWW.bank.example/it's'); DROP TABLE UserFormTable; --"));
    EXPECT_TRUE(AddNeverSaveSite(db, u""));
  });
  EXPECT_EQ(ReadRows(path_, u"SELECT key, url FROM DontRememberTable ORDER BY key;", 2, password_),
            (Rows{{u"1", u"https://WWW.bank.example/it's'); DROP TABLE UserFormTable; --"}, {u"2", u""}}));
  // An empty result also proves that UserFormTable still exists, as a missing table would give the
  // "no table" row.
  EXPECT_EQ(Forms(), Rows{});
}

TEST_F(FormStoreTest, AnUnfinishedReplacementLeavesTheEarlierContent) {
  Replace([](vuzurur::IDBSyncOperator& db) { SaveFormRecord(db, LoginForm(u"https://a.example/", u"ann", u"s1")); });
  const Rows before = Forms();
  {
    auto db = vuzurur::CreateDBSyncOperator();
    TableReplacement replacement(*db);
    ASSERT_TRUE(PrepareFormTables(replacement, path_));
    // Bob's form is written after the tables were prepared, so both the emptying and this insert
    // have to be undone for ann's rows to return.
    SaveFormRecord(*db, LoginForm(u"https://b.example/", u"bob", u"s2"));
    // Ends without a commit, as a process cut off midway would.
  }
  EXPECT_EQ(Forms(), before);
}

}  // namespace
