#include "converter/converters/current_tab_converter.h"

#include "base/format.h"
#include "converter/converters/directory_tree.h"
#include "converter/converters/legacy_registry.h"
#include "converter/converters/table_replacement.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace {

constexpr char16_t kLegacyKey[] = u"Software\\Qovaro\\QovaroBrowser\\SysData\\CurrentTabs_V2";

constexpr char16_t kLastTabsInfo[] = u"last_tabs_info";
constexpr char16_t kTabInfo[] = u"tab_info";
constexpr char16_t kFrameInfo[] = u"frame_info";

constexpr char16_t kCreateLastTabsInfo[] =
    u"CREATE TABLE IF NOT EXISTS %s ( \t\t\t\t\t   title TEXT NOT NULL, \t\t\t\t\t   url TEXT NOT NULL, \t\t\t\t\t   "
    u"close_time INTEGER, \t\t\t\t\t   ui_order INTEGER, \t\t\t\t\t   content_x_pos INTEGER, \t\t\t\t\t   "
    u"content_y_pos INTEGER);";
constexpr char16_t kCreateTabInfo[] =
    u"CREATE TABLE IF NOT EXISTS %s ( \t\t\t\t\t   id INTEGER PRIMARY KEY, \t\t\t\t\t   tabIndex INTEGER, "
    u"\t\t\t\t\t   frameId INTEGER, \t\t\t\t\t   url VARCHAR, \t\t\t\t\t   title VARCHAR, \t\t\t\t\t   "
    u"last_visit_time INTEGER, \t\t\t\t\t   normal_closed INTEGER DEFAULT 0);";
constexpr char16_t kCreateFrameInfo[] =
    u"CREATE TABLE IF NOT EXISTS %s ( \t\t\t\t\t   frameId INTEGER, \t\t\t\t\t   focusedTabIndex INTEGER, "
    u"\t\t\t\t\t   create_time INTEGER, \t\t\t\t\t   last_visit_time INTEGER,   \t\t\t\t\t   posX  INTEGER,  "
    u"\t\t\t\t\t   posY  INTEGER,  \t\t\t\t\t   width INTEGER,  \t\t\t\t\t   height INTEGER,  \t\t\t\t\t   "
    u"isMaximized INTEGER);";

constexpr char16_t kInsertWindow[] =
    u"INSERT INTO frame_info (frameId, focusedTabIndex) \t\t\t\t\t\t\t\t\t\t  VALUES(12344321, 0);";
constexpr char16_t kInsertLastTab[] =
    u"INSERT INTO %s (title, url, close_time, ui_order, content_x_pos, content_y_pos) \t\t\t\t   VALUES (:title, "
    u":url, :close_time, :ui_order, :content_x_pos, :content_y_pos);";
constexpr char16_t kInsertTab[] =
    u"INSERT INTO %s (id, tabIndex, frameId, url, title, last_visit_time, normal_closed) \t\t\t\t\t\t\t\tVALUES "
    u"(:id, :tabIndex, :frameId, :url, :title, :last_visit_time, :normal_closed);";

constexpr char16_t kInternalScheme[] = u"zivizedir://";

// Beside each target: the copy that takes the new content, and the old
// content of the first target kept until the second is in place.
constexpr char16_t kStagingSuffix[] = u".migrating";
constexpr char16_t kReplacedSuffix[] = u".replaced";
constexpr char16_t kJournalSuffix[] = u"-journal";

// Makes `staging` a copy of the store (or nothing, when there is no store),
// whatever an interrupted run left there. A journal an interrupted writer
// left beside the store is rolled back first, so the copy is the store's
// committed content.
bool StageCopy(const std::u16string& store, const std::u16string& staging) {
  platform::DeleteFile(staging + kJournalSuffix);
  if (platform::PathExists(staging) && !platform::DeleteFile(staging)) return false;
  if (!platform::FileExists(store)) return true;
  if (platform::FileExists(store + kJournalSuffix)) {
    auto settle = vuzurur::CreateDBSyncOperator();
    int64_t tables = 0;
    if (!settle || !settle->Open(store, std::string(), 0) ||
        !settle->ExecuteInt64(u"SELECT count(*) FROM sqlite_master;", tables)) {
      return false;
    }
    settle->Close();
  }
  return platform::CopyFileTo(store, staging, /*replace=*/true);
}

// Renames both staging copies over their stores. When the second cannot be
// put in place, the first gets its old content back: both stay old or both
// become new. No store name is ever without a file.
bool PutBothInPlace(const std::u16string& first, const std::u16string& second) {
  const std::u16string backup = first + kReplacedSuffix;
  platform::DeleteFile(backup);
  const bool had_first = platform::FileExists(first);
  if (had_first && !platform::CopyFileTo(first, backup, /*replace=*/true)) return false;
  if (!platform::RenameReplacing(first + kStagingSuffix, first)) {
    platform::DeleteFile(backup);
    return false;
  }
  if (!platform::RenameReplacing(second + kStagingSuffix, second)) {
    if (had_first) {
      platform::RenameReplacing(backup, first);
    } else {
      platform::DeleteFile(first);
    }
    return false;
  }
  platform::DeleteFile(backup);
  return true;
}

void DeleteStaging(const std::u16string& store) {
  platform::DeleteFile(store + kStagingSuffix);
  platform::DeleteFile(store + kStagingSuffix + kJournalSuffix);
}

// Value names whose second-to-last character is a digit from 1 to 9 do not
// name an open tab.
bool IsTabValueName(std::u16string_view name) {
  if (name.size() < 2) return true;
  const char16_t c = name[name.size() - 2];
  return c < u'1' || c > u'9';
}

bool Contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }

// The address a tab is restored at; false when the tab is not restored.
// Internal pages moved: the settings page and the new-tab page have new
// addresses; history and favorites keep theirs; any other internal page has
// no counterpart.
bool RestoredAddress(std::u16string& url) {
  if (!text::StartsWithNoCase(url, kInternalScheme)) return true;
  if (Contains(url, u"option")) {
    url = u"zivizedir://settings/";
  } else if (Contains(url, u"tabpage")) {
    url = u"zivizedir://newtab/";
  } else if (!Contains(url, u"history") && !Contains(url, u"favorite")) {
    return false;
  }
  return true;
}

}  // namespace

CCurrentTabConverter::CCurrentTabConverter()
    : last_tabs_db_(vuzurur::CreateDBSyncOperator()), abnormal_tab_db_(vuzurur::CreateDBSyncOperator()) {}

CCurrentTabConverter::~CCurrentTabConverter() {
  if (last_tabs_db_) last_tabs_db_->Close();
  if (abnormal_tab_db_) abnormal_tab_db_->Close();
}

int CCurrentTabConverter::parse(const std::u16string& /*source*/, const std::u16string& /*user*/) {
  const auto values = ReadLegacyRegistryTexts(kLegacyKey);
  if (!values || values->empty()) return 0;
  records_.clear();
  tab_order_.clear();
  counts_ = ConversionCounts{};
  counts_.read = static_cast<int64_t>(values->size());
  for (const auto& value : *values) {
    if (value.name.empty() || value.text.empty() || !IsTabValueName(value.name)) continue;
    LegacyRecord record = RecordFromJson(value.text);
    if (!record) continue;
    tab_order_.insert_or_assign(record->GetInt64(u"TabIndex"), value.name);
    records_.insert_or_assign(value.name, std::move(record));
  }
  counts_.skipped = counts_.read - static_cast<int64_t>(tab_order_.size());
  return 1;
}

int CCurrentTabConverter::convert(const std::u16string& /*source*/, const std::u16string& /*user*/) {
  last_tabs_path_ = BuildUserDataPath(kLastTabsDbPath, u"");
  abnormal_tab_path_ = BuildUserDataPath(kAbnormalTabDbPath, u"");
  if (last_tabs_path_.empty() || CreateDirectoryTree(FolderOfPath(last_tabs_path_)) == 0 ||
      CreateDirectoryTree(FolderOfPath(abnormal_tab_path_)) == 0) {
    return 0;
  }
  if (!last_tabs_db_ || !abnormal_tab_db_) return 0;

  // The two files are one record of the open tabs: the new content goes into
  // copies of both, and only when both committed are they put in place.
  int64_t written = 0;
  bool committed = StageCopy(last_tabs_path_, last_tabs_path_ + kStagingSuffix) &&
                   StageCopy(abnormal_tab_path_, abnormal_tab_path_ + kStagingSuffix) && WriteStaged(written);
  last_tabs_db_->Close();
  abnormal_tab_db_->Close();
  committed = committed && PutBothInPlace(last_tabs_path_, abnormal_tab_path_);
  DeleteStaging(last_tabs_path_);
  DeleteStaging(abnormal_tab_path_);
  if (committed) {
    counts_.written = written;
    driver::Log(u"CCurrentTabConverter: %d of %d tabs written\r\n", written, static_cast<int>(tab_order_.size()));
  } else {
    counts_.NothingWritten();  // nothing reached either file
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CCurrentTabConverter: tabs not written, both files unchanged\r\n");
  }
  return committed ? 1 : 0;
}

bool CCurrentTabConverter::WriteStaged(int64_t& written) {
  // Both copies are prepared before either is written: a table that cannot
  // be prepared leaves both as they were.
  TableReplacement last_tabs(*last_tabs_db_);
  TableReplacement abnormal_tab(*abnormal_tab_db_);
  if (!last_tabs.Begin(last_tabs_path_ + kStagingSuffix, std::string(),
                       {{kLastTabsInfo, text::Format(kCreateLastTabsInfo, kLastTabsInfo), true}}) ||
      !abnormal_tab.Begin(abnormal_tab_path_ + kStagingSuffix, std::string(),
                          {{kTabInfo, text::Format(kCreateTabInfo, kTabInfo), true},
                           {kFrameInfo, text::Format(kCreateFrameInfo, kFrameInfo), true}}) ||
      !abnormal_tab_db_->Execute(kInsertWindow)) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CCurrentTabConverter: tab tables not writable\r\n");
    return false;
  }

  const std::u16string insert_last_tab = text::Format(kInsertLastTab, kLastTabsInfo);
  const std::u16string insert_tab = text::Format(kInsertTab, kTabInfo);
  for (const auto& [tab_index, name] : tab_order_) {
    const auto found = records_.find(name);
    if (found == records_.end()) continue;
    const LegacyRecord& record = found->second;
    const int64_t access_time = record->GetInt64(u"accesstime");
    std::u16string url = record->GetString(u"url");
    const std::u16string title = record->GetString(u"Title");
    if (!RestoredAddress(url)) {
      ++counts_.skipped;
      continue;
    }

    // A tab whose insert fails is left out; the others still go in.
    bool inserted = false;
    if (auto binder = last_tabs_db_->CreateBinder(insert_last_tab)) {
      binder->BindString16(0, title);
      binder->BindString16(1, url);
      binder->BindInt64(2, access_time);
      inserted = binder->Execute();
    }
    if (auto binder = abnormal_tab_db_->CreateBinder(insert_tab)) {
      binder->BindInt64(1, tab_index);
      binder->BindInt64(2, kFrameId);
      binder->BindString16(3, url);
      binder->BindString16(4, title);
      binder->BindInt64(5, access_time);
      binder->BindInt(6, 0);
      inserted = binder->Execute() && inserted;
    }
    ++(inserted ? written : counts_.failed);
  }
  return last_tabs.Commit() && abnormal_tab.Commit();
}
