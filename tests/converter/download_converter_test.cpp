/*
 * Takes downloads from two legacy files to the encrypted download database and checks the rows.
 * Write makes both files in source_: the list Download_v2 and an account file named after the
 * current user. Run parses them and converts unless parse gives 0, and Query reads the result with
 * the password of the target. The tests show that a download needs an entry in both files, how the
 * referer text is split, and that a later run adds rows without changing old ones, so expectations
 * after a second run include the rows of the first.
 */
#include "converter/converters/download_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/data_manager.h"
#include "base/db_password.h"
#include "converter/driver/entry.h"
#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using legacyprofile::LegacyDownload;
using Rows = std::vector<Row>;

// A finished download for tests to alter field by field. The three times differ on purpose: with
// add_time 1000 the row shows lastoperationtime 1001, so it comes from last_start_time and not
// from done_time, which is 1005.
LegacyDownload Download(std::u16string id, int64_t add_time) {
  LegacyDownload d;
  // The parameter is moved from here, so the lines below have to use d.id.
  d.id = std::move(id);
  d.file_path = u"C:\\Downloads";
  d.file_name = u"file-" + d.id + u".zip";
  d.referer = u"Referer: https://from.example/";
  d.down_size = 100;
  d.total_size = 100;
  d.add_time = add_time;
  d.done_time = add_time + 5;
  d.last_start_time = add_time + 1;
  d.state = 3;
  d.srvfile = u"https://files.example/" + d.id;
  return d;
}

class DownloadConverterTest : public ::testing::Test {
 protected:
  DownloadConverterTest() {
    driver::RegisterComponents();
    target_ = base::DataManager::Instance().GetText(base::DataManager::kDownloadDbPath, u"download.db");
    // EXPECT rather than ASSERT, because ASSERT contains a return with a value that a constructor
    // does not allow.
    EXPECT_TRUE(base::GetDBPassword(target_, password_));
  }

  // Returns what parse gave; 0 means that convert was not called. The converter is new each time,
  // so a second run can know of the first only through the database.
  int Run() {
    CDownloadConverter converter;
    const int parsed = converter.parse(source_, u"");
    if (parsed != 0) {
      EXPECT_EQ(converter.convert(source_, u""), 1);
    }
    return parsed;
  }

  void Write(const std::vector<LegacyDownload>& downloads) {
    ASSERT_TRUE(legacyprofile::WriteDownloads(source_, platform::GetCurrentUserName(), downloads));
  }

  // If the query cannot be run, the result is a single "no table" row, so the comparison fails
  // with a readable message.
  Rows Query(std::u16string_view sql, int columns) {
    return ReadRows(target_, sql, columns, password_).value_or(Rows{{u"no table"}});
  }

  // Declared first because members are built in this order: source_ needs env_ at once, and the
  // constructor body asks for the target path after that.
  qvtest::TempEnvironment env_;
  std::u16string source_ = text::FromUtf8(env_.MakeFolder("legacy/SysData"));
  std::u16string target_;
  std::string password_;
};

// All three downloads have state 3, so the taskstate follows from the sizes: 100 of 100 gives 4,
// 50 of 100 gives 0. Post data sets type to 1, and a Cookie line in the referer text goes to a
// column of its own.
TEST_F(DownloadConverterTest, JoinedDownloadsBecomeRows) {
  LegacyDownload done = Download(u"{A}", 1000);
  LegacyDownload halfway = Download(u"{B}", 2000);
  halfway.down_size = 50;
  halfway.file_name = u"O'Brien's setup.exe";
  LegacyDownload posted = Download(u"{C}", 3000);
  posted.postdata = u"a=1&b='2'";
  posted.referer = u"Referer: https://bank.example/export\r\nCookie: SESSION=s3cr3t; x=1";
  Write({done, halfway, posted});
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Query(u"SELECT url, filename, writtensize, filesize, createtime, lastoperationtime, taskstate, downloader, "
                  u"refer, cookie, usrname, password, enablerename, timeout, etag, type, postdata FROM downloadhistory "
                  u"ORDER BY createtime;",
                  17),
            (Rows{{u"https://files.example/{A}", u"C:\\Downloads\\file-{A}.zip", u"100", u"100", u"1000", u"1001",
                   u"4", u"10", u"https://from.example/", u"", u"", u"", u"0", u"4294967295", u"", u"0", u""},
                  {u"https://files.example/{B}", u"C:\\Downloads\\O'Brien's setup.exe", u"50", u"100", u"2000",
                   u"2001", u"0", u"10", u"https://from.example/", u"", u"", u"", u"0", u"4294967295", u"", u"0", u""},
                  {u"https://files.example/{C}", u"C:\\Downloads\\file-{C}.zip", u"100", u"100", u"3000", u"3001",
                   u"4", u"10", u"https://bank.example/export", u"SESSION=s3cr3t; x=1", u"", u"", u"0",
                   u"4294967295", u"", u"1", u"a=1&b='2'"}}));
  // Both tables get a version row, even downloadstat, which stays empty.
  EXPECT_EQ(Query(u"SELECT tablename, tableversion FROM tableversion ORDER BY tablename;", 2),
            (Rows{{u"downloadhistory", u"1"}, {u"downloadstat", u"0"}}));
  EXPECT_EQ(Query(u"SELECT count(*) FROM downloadstat;", 1), (Rows{{u"0"}}));
  // The database is encrypted.
  EXPECT_FALSE(ReadRows(target_, u"SELECT count(*) FROM downloadhistory;", 1));
}

// A value is taken only after its header name: a bare address fills neither column, and "Referer"
// without a colon or "Cookie:" without a value leaves empty text.
TEST_F(DownloadConverterTest, RefererTexts) {
  const struct {
    std::u16string referer, refer, cookie;
  } cases[] = {
      {u"Referer: https://a.example/x", u"https://a.example/x", u""},
      {u"Referer: https://a.example/\r\nCookie: k=v", u"https://a.example/", u"k=v"},
      {u"Cookie: only=1", u"", u"only=1"},
      {u"https://no-header.example/", u"", u""},
      {u"Referer", u"", u""},
      {u"Cookie:", u"", u""},
      {u"", u"", u""},
  };
  std::vector<LegacyDownload> downloads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The index serves as add_time and so as createtime. That brings the rows back in the order of
    // the cases, and it keeps the times distinct, since a second row with the same createtime
    // would not be added.
    LegacyDownload d = Download(u"{" + text::FromUtf8(std::to_string(i)) + u"}", static_cast<int64_t>(i));
    d.referer = cases[i].referer;
    downloads.push_back(d);
  }
  Write(downloads);
  ASSERT_EQ(Run(), 1);
  const Rows rows = Query(u"SELECT refer, cookie FROM downloadhistory ORDER BY createtime;", 2);
  // Must stop the test on a mismatch, because the loop uses the row index to read cases.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], (Row{cases[i].refer, cases[i].cookie})) << text::ToUtf8(cases[i].referer);
  }
}

TEST_F(DownloadConverterTest, OnlyDownloadsInBothFilesAndNoneTwice) {
  Write({Download(u"{A}", 1), Download(u"{B}", 2)});
  // The account file also names a download the list lacks and one entry
  // without a guid.
  const std::u16string account_file = source_ + u"\\" + platform::GetCurrentUserName() + u".xml";
  auto xml = platform::ReadWholeFile(account_file);
  ASSERT_TRUE(xml);
  const size_t end = xml->rfind("</DownloadList>");
  ASSERT_NE(end, std::string::npos);
  // Inserted just before the closing tag, so the document stays well formed and the two extra
  // entries are judged on their own.
  xml->insert(end, "<Task guid=\"{Z}\" srvfile=\"https://z/\"/><Task srvfile=\"https://noguid/\"/>");
  ASSERT_TRUE(platform::WriteWholeFile(account_file, *xml));
  ASSERT_EQ(Run(), 1);
  const Rows first = Query(u"SELECT url, createtime FROM downloadhistory ORDER BY createtime;", 2);
  EXPECT_EQ(first, (Rows{{u"https://files.example/{A}", u"1"}, {u"https://files.example/{B}", u"2"}}));

  // A second run adds nothing: the same createtimes are there already, and
  // rows are only ever added.
  LegacyDownload changed = Download(u"{A}", 1);
  // {A} comes back with createtime 1 and a new address, yet the old address stays. {B} is no
  // longer in the legacy files but keeps its row, and {C} with createtime 3 is the one addition.
  changed.srvfile = u"https://changed.example/";
  Write({changed, Download(u"{C}", 3)});
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Query(u"SELECT url, createtime FROM downloadhistory ORDER BY createtime;", 2),
            (Rows{{u"https://files.example/{A}", u"1"},
                  {u"https://files.example/{B}", u"2"},
                  {u"https://files.example/{C}", u"3"}}));
}

TEST_F(DownloadConverterTest, MissingOrUnreadableLegacyFiles) {
  // Either file missing: nothing happens.
  Write({Download(u"{A}", 1)});
  const std::u16string list = source_ + u"\\Download_v2";
  const std::u16string account = source_ + u"\\" + platform::GetCurrentUserName() + u".xml";
  const auto list_bytes = platform::ReadWholeFile(list);
  ASSERT_TRUE(list_bytes);
  ASSERT_TRUE(platform::DeleteFile(list));
  EXPECT_EQ(Run(), 0);
  // The list is put back so that the next case lacks the account file alone.
  ASSERT_TRUE(platform::WriteWholeFile(list, *list_bytes));
  ASSERT_TRUE(platform::DeleteFile(account));
  EXPECT_EQ(Run(), 0);
  // Since parse gave 0 both times, convert did not run and not even an empty database was made.
  EXPECT_FALSE(platform::FileExists(target_));

  // A list that does not decipher to a document: the tables are made, no row.
  Write({Download(u"{A}", 1)});
  ASSERT_TRUE(platform::WriteWholeFile(list, std::string(48, '\x33')));
  // Unlike a missing list, an unreadable one still lets parse give 1, so convert runs and makes
  // the tables.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Query(u"SELECT count(*) FROM downloadhistory;", 1), (Rows{{u"0"}}));
  EXPECT_EQ(Query(u"SELECT count(*) FROM tableversion;", 1), (Rows{{u"2"}}));

  // An account file that does not parse: no row either.
  Write({Download(u"{A}", 1)});
  // The text breaks off after a guid that the list does contain, so the missing row shows that no
  // part of a broken account file is used.
  ASSERT_TRUE(platform::WriteWholeFile(account, "<DownloadList><Task guid=\"{A}\""));
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Query(u"SELECT count(*) FROM downloadhistory;", 1), (Rows{{u"0"}}));
}

}  // namespace
