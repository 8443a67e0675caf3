/*
 * Joins two legacy sources into rows of the target's downloadhistory table. parse() only fills two
 * maps, downloads_ from the enciphered list and accounts_ from the XML file, both keyed by the
 * same identifier; convert() works from those maps and so has to run after it. convert() makes the
 * folder, opens the database, creates absent tables, inserts one row for each identifier found in
 * both maps and commits once. Unreadable input does not stop the run: with either map empty,
 * convert() still commits the tables and the version rows.
 */
#include "converter/converters/download_converter.h"

#include <pugixml.hpp>

#include "base/data_manager.h"
#include "base/db_password.h"
#include "base/format.h"
#include "converter/converters/directory_tree.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "converter/records/record_file.h"
#include "dbaccess/db_sync_operator.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

constexpr char16_t kLegacyFile[] = u"Download_v2";
constexpr char16_t kDefaultDbFile[] = u"download.db";

constexpr char16_t kHistoryTable[] = u"downloadhistory";
constexpr char16_t kStatTable[] = u"downloadstat";
constexpr char16_t kVersionTable[] = u"tableversion";

constexpr char16_t kCreateHistory[] =
    u"CREATE TABLE [%s] (\t\t [%s] TEXT NOT NULL,\t\t [%s] TEXT NOT NULL,\t\t [%s] INTEGER,\t\t [%s] INTEGER,\t\t "
    u"[%s] INTEGER,\t\t [%s] INTEGER NOT NULL,\t\t [%s] INTEGER,\t\t [%s] INTEGER,\t\t [%s] TEXT,\t\t [%s] TEXT,\t\t "
    u"[%s] TEXT,\t\t [%s] TEXT,\t\t [%s] NUMERIC,\t\t [%s] INTEGER NULL,\t\t [%s] TEXT,\t\t [%s] INTERGET,\t\t "
    u"[%s] TEXT,\t\t PRIMARY KEY([%s]))";
constexpr char16_t kCreateStat[] =
    u"CREATE TABLE [%s] (\t\t [%s] TEXT NOT NULL,\t\t [%s] INTEGER,\t\t [%s] INTEGER,\t\t PRIMARY KEY([%s]))";
constexpr char16_t kCreateVersion[] =
    u"CREATE TABLE [%s] (\t\t [%s] TEXT NOT NULL,\t\t [%s] INTEGER NOT NULL,\t\t PRIMARY KEY([%s]))";

// InsertDownload binds by position, so this column order and its indexes 0 to 16 must change
// together.
constexpr char16_t kInsertHistory[] =
    u"INSERT INTO downloadhistory (url, filename, writtensize, filesize, createtime, lastoperationtime, taskstate, "
    u"downloader, refer, cookie, usrname, password, enablerename, timeout, etag, type, postdata) "
    u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// tablename is the table's primary key, so a repeated run overwrites the version row instead of
// adding a second one.
constexpr char16_t kReplaceVersion[] = u"REPLACE INTO tableversion (tablename, tableversion) VALUES (?, ?);";

constexpr int kStateDone = 4;
constexpr int kStateStopped = 0;
constexpr int kDownloaderMigrated = 10;
constexpr int64_t kNoTimeout = 4294967295LL;  // the all-ones 32-bit value
constexpr int kTypeGet = 0;
constexpr int kTypePost = 1;

constexpr char16_t kRefererWord[] = u"Referer";
constexpr size_t kRefererPrefixLength = 9;  // "Referer: "
constexpr char16_t kCookieWord[] = u"Cookie:";

// Fills the template by position: the table, its 17 columns in order, then createtime once more as
// the primary key. That key is what refuses a download whose createtime is already in the table.
std::u16string CreateHistorySql() {
  return text::Format(kCreateHistory, kHistoryTable, u"url", u"filename", u"writtensize", u"filesize", u"createtime",
                      u"lastoperationtime", u"taskstate", u"downloader", u"refer", u"cookie", u"usrname",
                      u"password", u"enablerename", u"timeout", u"etag", u"type", u"postdata", u"createtime");
}

// The address in a legacy "Referer: <address>" text; empty without the word.
// A header line that follows (the cookie) is not part of the address.
std::u16string ReferFrom(const std::u16string& referer) {
  // For "Referer: A\r\nCookie: B=1" the first 9 characters go and the rest is cut at the "\r",
  // which leaves "A". Without a line break find_first_of gives npos and the whole rest is kept.
  if (referer.find(kRefererWord) == std::u16string::npos || referer.size() < kRefererPrefixLength) return {};
  const std::u16string rest = referer.substr(kRefererPrefixLength);
  return rest.substr(0, rest.find_first_of(u"\r\n"));
}

// What follows "Cookie:" and its blank; empty without it.
std::u16string CookieFrom(const std::u16string& referer) {
  const size_t at = referer.find(kCookieWord);
  if (at == std::u16string::npos) return {};
  // In "Referer: A\r\nCookie: B=1" the word is at 12, so the value starts at 12 + 7 + 1 = 20:
  // "B=1". Everything to the end of the text is taken, and a text that ends at the word or its
  // blank gives an empty cookie.
  const size_t start = at + std::char_traits<char16_t>::length(kCookieWord) + 1;
  return start < referer.size() ? referer.substr(start) : std::u16string();
}

// The account file's records: every child of the root with a "guid".
bool LoadAccountRecords(const std::u16string& path, LegacyRecordMap& records) {
  const std::optional<std::string> bytes = platform::ReadRegularFile(path);
  if (!bytes) return false;
  pugi::xml_document document;
  // Only the text before the first NUL byte is parsed. Without one, find gives npos, the largest
  // size_t, and min picks the full size.
  const std::string_view content(bytes->data(), std::min(bytes->size(), bytes->find('\0')));
  if (!document.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_utf8)) return false;
  for (pugi::xml_node child = document.document_element().first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    LegacyRecord record = base::CreateStrMap();
    if (!record) continue;
    for (pugi::xml_attribute attribute : child.attributes()) {
      record->PutString(text::FromUtf8(attribute.name()), text::FromUtf8(attribute.value()));
    }
    if (!record->HasKey(u"guid")) continue;
    // The later of two elements with the same guid wins. std::move is only a cast here, so
    // GetString still reads a live record before the map takes it over.
    records.insert_or_assign(record->GetString(u"guid"), std::move(record));
  }
  return true;
}

// Creates only what is absent; a table that exists keeps its columns and rows. The first failed
// creation ends the loop, and convert() then gives up the whole transaction.
bool EnsureTables(vuzurur::IDBSyncOperator& db) {
  const std::pair<const char16_t*, std::u16string> tables[] = {
      {kVersionTable, text::Format(kCreateVersion, kVersionTable, u"tablename", u"tableversion", u"tablename")},
      {kHistoryTable, CreateHistorySql()},
      {kStatTable, text::Format(kCreateStat, kStatTable, u"stattype", u"acccount", u"savedtime", u"stattype")},
  };
  for (const auto& [name, create] : tables) {
    if (!db.IsTableExist(name) && !db.Execute(create)) return false;
  }
  return true;
}

// Builds one row from both halves of a join: address and post data come from the account record,
// path, sizes, times and headers from the download record. False when the statement cannot be
// prepared or the insert is refused.
bool InsertDownload(vuzurur::IDBSyncOperator& db, base::IQVStrMap& download, base::IQVStrMap& account) {
  const std::u16string referer = download.GetString(u"Referer");
  const std::u16string postdata = account.GetString(u"postdata");
  const int64_t written = download.GetInt64(u"DownSize");
  const int64_t total = download.GetInt64(u"TotalSize");
  auto binder = db.CreateBinder(kInsertHistory);
  if (!binder) return false;
  binder->BindString16(0, account.GetString(u"srvfile"));
  binder->BindString16(1, download.GetString(u"FilePath") + u"\\" + download.GetString(u"FileName"));
  binder->BindInt64(2, written);
  binder->BindInt64(3, total);
  binder->BindInt64(4, download.GetInt64(u"AddTime"));
  binder->BindInt64(5, download.GetInt64(u"LastStartTime"));
  // The state is derived from the sizes alone: 500 of 500 gives kStateDone, 200 of 500 gives
  // kStateStopped.
  binder->BindInt(6, written == total ? kStateDone : kStateStopped);
  binder->BindInt(7, kDownloaderMigrated);
  binder->BindString16(8, ReferFrom(referer));
  binder->BindString16(9, CookieFrom(referer));
  binder->BindString16(10, u"");
  binder->BindString16(11, u"");
  binder->BindInt(12, 0);
  // Needs the 64-bit bind, as 4294967295 does not fit a signed 32-bit int.
  binder->BindInt64(13, kNoTimeout);
  binder->BindString16(14, u"");
  binder->BindInt(15, postdata.empty() ? kTypeGet : kTypePost);
  binder->BindString16(16, postdata);
  return binder->Execute();
}

bool WriteVersion(vuzurur::IDBSyncOperator& db, const char16_t* table, int64_t version) {
  auto binder = db.CreateBinder(kReplaceVersion);
  if (!binder) return false;
  binder->BindString16(0, table);
  binder->BindInt64(1, version);
  return binder->Execute();
}

}  // namespace

int CDownloadConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  legacy_path_ = source + u"\\" + kLegacyFile;
  // The file is named after the Windows account running the conversion, not after the user
  // argument.
  account_path_ = source + u"\\" + platform::GetCurrentUserName() + u".xml";
  if (!platform::FileExists(legacy_path_) || !platform::FileExists(account_path_)) return 0;

  std::string document;
  if (!ReadEncryptedRecordFileUtf8(legacy_path_, document) ||
      !ParseRecordDocumentUtf8(document, downloads_, RecordChecks::kSkipUnusable)) {
    // The account file is not loaded in this case, so accounts_ gains nothing for convert() to
    // join.
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"CDownloadConverter: the download list does not decipher to a document\r\n");
    return 1;
  }
  if (!LoadAccountRecords(account_path_, accounts_)) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CDownloadConverter: the account file does not parse\r\n");
  }
  return 1;
}

int CDownloadConverter::convert(const std::u16string& /*source*/, const std::u16string& /*user*/) {
  const std::u16string folder_path = BuildUserDataPath(kDownloadDbPath, std::u16string());
  if (folder_path.empty() || CreateDirectoryTree(FolderOfPath(folder_path)) == 0) return 0;

  target_path_ = base::DataManager::Instance().GetText(base::DataManager::kDownloadDbPath, kDefaultDbFile);
  std::string password;
  // The password depends on the database path, so the path must be settled first.
  if (!base::GetDBPassword(target_path_, password)) return 0;
  auto db = vuzurur::CreateDBSyncOperator();
  counts_ = ConversionCounts{};
  counts_.read = static_cast<int64_t>(downloads_.size());
  // The order matters: the tables are created inside the transaction, so a failure in any of these
  // steps leaves none of them behind.
  if (!db->Open(target_path_, password, 0) || !db->BeginTransaction() || !EnsureTables(*db)) {
    counts_.NothingWritten();
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CDownloadConverter: target not writable\r\n");
    db->Close();  // rolls back
    return 0;
  }

  int added = 0;
  int joined = 0;
  // Walks the account records and looks each one up in the list. Account entries without a
  // download are passed over and appear in no count.
  for (const auto& [guid, account] : accounts_) {
    const auto download = downloads_.find(guid);
    if (download == downloads_.end()) continue;
    ++joined;
    // A download present from an earlier run fails on its createtime and
    // stays as it is.
    if (InsertDownload(*db, *download->second.get(), *account.get())) ++added;
  }
  // A refused version row does not hold back the downloads: both results are ignored and the
  // commit goes ahead.
  WriteVersion(*db, kHistoryTable, 1);
  WriteVersion(*db, kStatTable, 0);
  if (!db->Commit()) {
    counts_.NothingWritten();
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CDownloadConverter: commit failed, target unchanged\r\n");
    db->Close();
    return 0;
  }
  db->Close();
  // Set only after the commit, so the counts never claim rows that were rolled back. With 10
  // downloads read, 7 joined and 5 added, written is 5, skipped is 5 and the log says 5 of 7.
  counts_.written = added;
  counts_.skipped = counts_.read - added;
  driver::Log(u"CDownloadConverter: %d of %d downloads added\r\n", added, joined);
  return 1;
}
