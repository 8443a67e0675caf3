#include "converter/converters/current_tab_converter.h"

#include "converter/converters/directory_tree.h"
#include "converter/converters/legacy_registry.h"
#include "converter/converters/table_replacement.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "platform/format.h"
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

  // Both files are prepared before either changes: a table that cannot be
  // prepared leaves both as they were.
  TableReplacement last_tabs(*last_tabs_db_);
  TableReplacement abnormal_tab(*abnormal_tab_db_);
  if (!last_tabs.Begin(last_tabs_path_, std::string(),
                       {{kLastTabsInfo, text::Format(kCreateLastTabsInfo, kLastTabsInfo), true}}) ||
      !abnormal_tab.Begin(abnormal_tab_path_, std::string(),
                          {{kTabInfo, text::Format(kCreateTabInfo, kTabInfo), true},
                           {kFrameInfo, text::Format(kCreateFrameInfo, kFrameInfo), true}}) ||
      !abnormal_tab_db_->Execute(kInsertWindow)) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CCurrentTabConverter: tab tables not writable\r\n");
    counts_.failed = static_cast<int64_t>(tab_order_.size());
    return 0;
  }

  const std::u16string insert_last_tab = text::Format(kInsertLastTab, kLastTabsInfo);
  const std::u16string insert_tab = text::Format(kInsertTab, kTabInfo);
  int64_t written = 0;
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

  const bool committed = last_tabs.Commit() && abnormal_tab.Commit();
  if (committed) {
    counts_.written = written;
    driver::Log(u"CCurrentTabConverter: %d of %d tabs written\r\n", written, static_cast<int>(tab_order_.size()));
  } else {
    counts_.failed += written;
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CCurrentTabConverter: commit failed\r\n");
  }
  last_tabs_db_->Close();
  abnormal_tab_db_->Close();
  return committed ? 1 : 0;
}
