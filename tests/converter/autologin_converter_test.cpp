/*
 * Converts a legacy saved-login store into the encrypted form database and checks the result with
 * SQL. A test writes records to the AutoLogin_v2 file, calls the fixture's Run, which parses and
 * converts only when the parse reported data, and then reads the form, control and never-save
 * tables back. The source folder, target path and database password are set once per fixture
 * object, so one test can write and run several times on the same target and see what is replaced
 * and what survives.
 */
#include "converter/converters/autologin_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/db_password.h"
#include "converter/converters/form_store.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/entry.h"
#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using legacyprofile::LegacyLogin;
using Rows = std::vector<Row>;

LegacyLogin Login(std::u16string key, int64_t create_time, std::u16string user) {
  LegacyLogin login;
  login.key = std::move(key);
  login.create_time = create_time;
  // The two addresses have different hosts on purpose. The url column read back by Logins() is
  // expected to be site.example, while the full action address is expected in the action column.
  login.action_url = u"https://site.example/session";
  login.origin_url = u"https://www.site.example/login";
  login.form_info = u"fid|fname";
  login.user_info = u"uid|uname";
  login.user_value = std::move(user);
  login.password_info = u"pid|pname";
  // Reads login.user_value because the parameter user has already been moved from, so its content
  // can no longer be relied on. Login(u"b", 10, u"ten") gets the password pw-ten.
  login.password_value = u"pw-" + login.user_value;
  return login;
}

class AutoLoginConverterTest : public ::testing::Test {
 protected:
  AutoLoginConverterTest() {
    driver::RegisterComponents();
    // Without the password ReadRows could not open the target. This is EXPECT and not ASSERT
    // because the fatal googletest macros return from the enclosing function in a way a
    // constructor does not allow.
    EXPECT_TRUE(base::GetDBPassword(target_, password_));
  }

  // parse and, when it finds data, convert; parse's result.
  int Run(ConversionCounts* counts = nullptr) {
    CAutoLoginConverter converter;
    const int parsed = converter.parse(source_, u"default");
    if (parsed != 0) {
      // Run insists that a conversion succeeds once parse found data, so a test that expects
      // convert to fail has to drive the converter itself, as the failed-commit test does.
      EXPECT_EQ(converter.convert(source_, u"default"), 1);
    }
    // The -1 values stand in when the converter has no counts, so that case cannot pass for a
    // genuine result of zero.
    if (counts) *counts = converter.counts().value_or(ConversionCounts{-1, -1, -1, -1});
    return parsed;
  }

  // Stores record texts that Login cannot produce, such as one without a BlackListedByUser mark. A
  // failing ASSERT leaves only this helper; the calling test carries on.
  void WriteRaw(const std::vector<legacyprofile::RecordEntry>& entries) {
    ASSERT_TRUE(legacyprofile::WriteEncryptedRecordFile(source_ + u"\\AutoLogin_v2", entries));
  }

  // (form key, form id, form name, user value) of each saved login, by key.
  Rows Logins() {
    // Joining on datatype 1 keeps only the user-name control, so the password (2) and account-pair
    // (3) rows add nothing to the result. If the read yields nothing, a single "no table" row is
    // returned, which can never equal the empty Rows{} that some tests expect.
    return ReadRows(target_,
                    u"SELECT f.key, f.id, f.name, f.url, c.value FROM UserFormTable f JOIN ControlTable c "
                    u"ON c.fkey = f.key WHERE c.datatype = 1 ORDER BY f.key;",
                    5, password_)
        .value_or(Rows{{u"no table"}});
  }
  Rows NeverSave() {
    return ReadRows(target_, u"SELECT url FROM DontRememberTable ORDER BY key;", 1, password_)
        .value_or(Rows{{u"no table"}});
  }

  // Members are initialised in declaration order and source_ calls env_.MakeFolder, so env_ has to
  // stay first.
  qvtest::TempEnvironment env_;
  std::u16string source_ = text::FromUtf8(env_.MakeFolder("legacy/user"));
  std::u16string target_ = BuildUserDataPath(kFormDbTemplate, u"default");
  std::string password_;
};

TEST_F(AutoLoginConverterTest, SavedLoginsGoInOldestFirstWithBothControls) {
  // Key order is a, b, c but the create times are 30, 10, 20, so an order taken from the keys or
  // the file would give a different result from the expected ten, twenty, thirty.
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(
      source_, {Login(u"a", 30, u"thirty"), Login(u"b", 10, u"ten"), Login(u"c", 20, u"twenty")}));
  ASSERT_EQ(Run(), 1);
  // Form keys go up by two because each login also takes a second form row for its account pair:
  // "ten" uses 1 and 2, "twenty" 3 and 4, "thirty" 5 and 6. The second row's control has datatype
  // 3, so Logins() does not show it.
  EXPECT_EQ(Logins(), (Rows{{u"1", u"fid", u"fname", u"site.example", u"ten"},
                            {u"3", u"fid", u"fname", u"site.example", u"twenty"},
                            {u"5", u"fid", u"fname", u"site.example", u"thirty"}}));
  // Every saved login: a user-name and a password control, then the account pair.
  EXPECT_EQ(ReadRows(target_,
                     u"SELECT fkey, classname, id, name, tagname, htmltype, datatype, value, position FROM "
                     u"ControlTable WHERE fkey <= 2 ORDER BY key;",
                     9, password_),
            (Rows{{u"1", u"input-text", u"uid", u"uname", u"INPUT", u"text", u"1", u"ten", u"0"},
                  {u"1", u"input-text", u"pid", u"pname", u"INPUT", u"password", u"2", u"pw-ten", u"1"},
                  {u"2", u"", u"uid", u"uname", u"", u"", u"3", u"ten", u""}}));
  EXPECT_EQ(ReadRows(target_, u"SELECT action, method, userSubmitted, ssl, formtype FROM UserFormTable WHERE key = 1;",
                     5, password_),
            (Rows{{u"https://site.example/session", u"post", u"1", u"0", u"1"}}));
}

TEST_F(AutoLoginConverterTest, OfRecordsWithOneCreateTimeOnlyTheLastKeyIsWritten) {
  // k2 and k1 share create time 5. The greater key, k2, wins even though k1 is written after it,
  // which leaves "early" (time 1) as form 1 and "second" as form 3.
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(source_, {Login(u"k2", 5, u"second"), Login(u"k1", 5, u"first"),
                                                      Login(u"k3", 1, u"early")}));
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Logins(), (Rows{{u"1", u"fid", u"fname", u"site.example", u"early"},
                            {u"3", u"fid", u"fname", u"site.example", u"second"}}));
}

TEST_F(AutoLoginConverterTest, RefusedSitesAndOtherMarks) {
  LegacyLogin refused = Login(u"r", 1, u"never-user");
  refused.refused = true;
  // The apostrophe would end a quoted SQL text early if the address were pasted into a statement
  // as it stands, so it has to come back unchanged from DontRememberTable.
  refused.action_url = u"https://bank.example/it's";
  // One record for each way a mark can turn out: refused, an unknown mark "2", no mark, and mark
  // "0" without a UserValue. Only the first is written, so the counts must add up as 4 read = 1
  // written + 3 skipped.
  WriteRaw({{u"r", legacyprofile::LoginRecordText(refused)},
            {u"odd", u"{\"BlackListedByUser\":\"2\",\"ActionUrl\":\"https://odd.example/\",\"CreateTime\":2,"
                     u"\"UserValue\":\"odd\",\"UserInfo\":\"a|b\"}"},
            {u"none", u"{\"ActionUrl\":\"https://none.example/\",\"CreateTime\":3,\"UserValue\":\"x\"}"},
            {u"nouser", u"{\"BlackListedByUser\":\"0\",\"ActionUrl\":\"https://nouser.example/\",\"CreateTime\":4,"
                        u"\"PasswordValue\":\"lonely\"}"}});
  ConversionCounts counts;
  ASSERT_EQ(Run(&counts), 1);
  EXPECT_EQ(NeverSave(), (Rows{{u"https://bank.example/it's"}}));
  EXPECT_EQ(counts.read, 4);
  EXPECT_EQ(counts.written, 1);
  EXPECT_EQ(counts.skipped, 3);
  EXPECT_EQ(counts.failed, 0);
  EXPECT_EQ(Logins(), Rows{});
  // Logins() sees only forms that have a user-name control. Counting the whole table also proves
  // that the password of "nouser" was not stored alone.
  EXPECT_EQ(ReadRows(target_, u"SELECT count(*) FROM ControlTable;", 1, password_), (Rows{{u"0"}}));
}

TEST_F(AutoLoginConverterTest, InfoTextsSplitAtTheFirstBar) {
  const struct {
    std::u16string info, id, name;
  } cases[] = {
      {u"id|name", u"id", u"name"},
      {u"id|na|me", u"id", u"na|me"},
      {u"wholename", u"", u"wholename"},
      {u"|name", u"", u"name"},
      {u"", u"", u""},
  };
  std::vector<LegacyLogin> logins;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The index serves as create time, 0 to 4, which makes row i belong to case i in the query
    // below and keeps the logins from collapsing into one, as equal times would.
    LegacyLogin login = Login(u"k" + text::FromUtf8(std::to_string(i)), static_cast<int64_t>(i), u"user");
    login.form_info = cases[i].info;
    login.user_info = cases[i].info;
    logins.push_back(login);
  }
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(source_, logins));
  ASSERT_EQ(Run(), 1);
  const auto rows = ReadRows(target_,
                             u"SELECT f.id, f.name, c.id, c.name FROM UserFormTable f JOIN ControlTable c ON "
                             u"c.fkey = f.key WHERE c.datatype = 1 ORDER BY f.key;",
                             4, password_);
  ASSERT_TRUE(rows);
  // This must be fatal, because the loop below indexes the rows by case number.
  ASSERT_EQ(rows->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ((*rows)[i], (Row{cases[i].id, cases[i].name, cases[i].id, cases[i].name})) << text::ToUtf8(cases[i].info);
  }
}

TEST_F(AutoLoginConverterTest, EachRunReplacesTheFormTables) {
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(source_, {Login(u"a", 1, u"old")}));
  ASSERT_EQ(Run(), 1);
  ASSERT_EQ(Logins().size(), 1u);

  ASSERT_TRUE(legacyprofile::WriteAutoLogin(source_, {Login(u"b", 2, u"new")}));
  ASSERT_EQ(Run(), 1);
  // The new login has form key 1, not 3, so the tables start afresh instead of having their rows
  // deleted and the numbering continued.
  EXPECT_EQ(Logins(), (Rows{{u"1", u"fid", u"fname", u"site.example", u"new"}}));

  // A document with a root and no records still empties the tables.
  WriteRaw({});
  // An empty but readable document counts as found data and parses to 1. A store that cannot be
  // read parses to 0, and then convert is not called.
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Logins(), Rows{});
  EXPECT_EQ(NeverSave(), Rows{});
}

TEST_F(AutoLoginConverterTest, AStoreThatCannotBeReadLeavesTheTargetUntouched) {
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(source_, {Login(u"a", 1, u"kept")}));
  ASSERT_EQ(Run(), 1);
  const auto before = platform::ReadWholeFile(target_);
  ASSERT_TRUE(before);

  const std::string not_enciphered = "<Records><Item key=\"a\" value=\"{}\"/></Records>";
  // An empty file, readable XML that was never encrypted, and 64 equal bytes: each must make parse
  // return 0.
  const std::string cases[] = {"", not_enciphered, std::string(64, '\x5a')};
  for (const std::string& bytes : cases) {
    qvtest::WriteFile(text::ToUtf8(source_) + "/AutoLogin_v2", bytes);
    EXPECT_EQ(Run(), 0) << bytes.size();
  }
  platform::DeleteFile(source_ + u"\\AutoLogin_v2");
  EXPECT_EQ(Run(), 0);
  // Compares the whole file, so even a rewrite that left the same rows would show.
  EXPECT_TRUE(platform::ReadWholeFile(target_) == before);
}

TEST_F(AutoLoginConverterTest, AFailedCommitCountsEveryRecordAsFailed) {
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(source_, {Login(u"a", 1, u"old")}));
  ASSERT_EQ(Run(), 1);
  std::vector<LegacyLogin> logins;
  // Keys and create times (10 to 39) are all distinct, so no record drops out as a duplicate and
  // all 30 can be expected in the failed count.
  for (int i = 0; i < 30; ++i) logins.push_back(Login(u"k" + text::FromAscii(std::to_string(i)), 10 + i, u"new"));
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(source_, logins));

  // Another connection reads the store the whole time: the commit cannot
  // take the store over and fails.
  auto reader = vuzurur::CreateDBSyncOperator();
  int64_t tables = 0;
  ASSERT_TRUE(reader->Open(target_, password_, 0));
  ASSERT_TRUE(reader->BeginTransaction());
  // A plain SQLite BEGIN takes no lock until something is read, so this query is what makes the
  // connection a reader that blocks the commit.
  ASSERT_TRUE(reader->ExecuteInt64(u"SELECT count(*) FROM sqlite_master;", tables));
  // Run cannot be used here, since it expects convert to return 1.
  CAutoLoginConverter converter;
  ASSERT_EQ(converter.parse(source_, u"default"), 1);
  EXPECT_EQ(converter.convert(source_, u"default"), 0);
  reader->Rollback();
  reader->Close();

  const auto counts = converter.counts();
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->read, 30);
  EXPECT_EQ(counts->written, 0);
  EXPECT_EQ(counts->skipped, 0);
  EXPECT_EQ(counts->failed, 30);
  EXPECT_EQ(Logins().size(), 1u);  // the old content stays
}

}  // namespace
