/*
 * Builds the new-tab page's tile list from legacy top sites and stores it as one row of a database
 * table. parse reads JSON records from the registry into a map by value name plus a list of their
 * order; convert then parses the built-in tiles, removes those whose address the user already has,
 * interleaves both groups into JSON and writes it in one transaction. The steps share members, so
 * parse must come before convert, and the defaults must be merged before the JSON is made. Both
 * steps keep the counts of read, skipped and written records.
 */
#include "converter/converters/top_sites_converter.h"

#include <string_view>
#include <vector>

#include "base/format.h"
#include "converter/converters/directory_tree.h"
#include "converter/converters/flat_json.h"
#include "converter/converters/legacy_registry.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/conversion_worker.h"
#include "converter/driver/debug_switch.h"
#include "dbaccess/db_sync_operator.h"

namespace {

constexpr char kTag[] = "QVConvert\\myConvertTool\\TopSitesConverter";

constexpr char16_t kLegacyKeyTemplate[] = u"Software\\Qovaro\\QovaroBrowser\\UserData\\%s\\Topsites_V3";

constexpr char16_t kThumbnails[] = u"thumbnails";
constexpr char16_t kSpeedDialKey[] = u"user.newtab3";
constexpr char16_t kCreateThumbnails[] =
    u"CREATE TABLE IF NOT EXISTS %s ( \t\t\t\t\t\t   key LONGVARCHAR PRIMARY KEY, \t\t\t\t\t\t   value "
    u"LONGVARCHAR, \t\t\t\t\t\t   expired_time INTEGER);";
// The key is a fixed text of ours; the list is always a bound value.
constexpr char16_t kHasSpeedDialRow[] = u"SELECT count(*) FROM thumbnails WHERE key = 'user.newtab3';";
constexpr char16_t kInsertSpeedDial[] = u"INSERT INTO thumbnails (key, value) VALUES (?, ?);";
// Value comes before key here, the reverse of the insert, so WriteTarget swaps the bind positions.
constexpr char16_t kUpdateSpeedDial[] = u"UPDATE thumbnails SET value = ? WHERE key = ?;";

// The new-tab page's own list. Only "title", "url" and "img" are carried
// over; two of these tiles (the first two in address order that the user
// does not have already) join the user's tiles.
constexpr char16_t kDefaultList[] =
    u"{\"speedDial\": ["
    u"{\"title\": \"Dialspot\", \"url\": \"https://www.dialspot.com/\", \"img\": \"/res/img/top/363.png\"}, "
    u"{\"title\": \"Qovaro\", \"url\": \"https://search.qovaro.com/\", \"img\": \"/res/img/top/365.png\", "
    u"\"bgColor\": \"#77c7ac\"}, "
    u"{\"title\": \"网易新闻\", \"url\": \"https://news.163.com/\", \"img\": \"/res/img/top/368.png\", "
    u"\"bgColor\": \"#ccb38b\"}, "
    u"{\"title\": \"新浪微博\", \"url\": \"https://weibo.com/\", \"img\": \"/res/img/top/343.png\", "
    u"\"bgColor\": \"#db4664\"}, "
    u"{\"title\": \"豆瓣\", \"url\": \"https://www.douban.com/\", \"img\": \"/res/img/top/344.png\", "
    u"\"bgColor\": \"#b163a3\"}, "
    u"{\"title\": \"淘宝\", \"url\": \"https://www.taobao.com/\", \"img\": \"/res/img/top/1.png\", "
    u"\"bgColor\": \"#8d90c9\"}, "
    u"{\"title\": \"优酷\", \"url\": \"https://www.youku.com/\", \"img\": \"/res/img/top/44.png\", "
    u"\"bgColor\": \"#939998\"}, "
    u"{\"title\": \"QQ空间\", \"url\": \"https://qzone.qq.com/\", \"img\": \"/res/img/top/349.png\", "
    u"\"bgColor\": \"#f5c118\"}, "
    u"{\"title\": \"人人网\", \"url\": \"https://www.renren.com/\", \"img\": \"/res/img/top/347.png\", "
    u"\"bgColor\": \"#e65332\"}, "
    u"{\"title\": \"新浪网\", \"url\": \"https://www.sina.com.cn/\", \"img\": \"/res/img/top/366.png\"}"
    u"], \"se\": \"qovaro\", \"version\": \"7.0.100.18\"}";
constexpr size_t kDefaultEntries = 10;

// An address with one trailing "/" or "\\" removed.
std::u16string NormalizedAddress(std::u16string address) {
  // "host/" and "host" become the same key; only one character goes, so "host//" keeps a slash.
  if (!address.empty() && (address.back() == u'/' || address.back() == u'\\')) address.pop_back();
  return address;
}

// `s` as the content of a JSON string.
std::u16string JsonEscaped(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (const char16_t c : s) {
    switch (c) {
      case u'"':
        out += u"\\\"";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      case u'\b':
        out += u"\\b";
        break;
      case u'\f':
        out += u"\\f";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\t':
        out += u"\\t";
        break;
      default:
        if (c < 0x20) {
          out += text::Format(u"\\u%04x", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Image addresses are web paths: backslashes become slashes.
std::u16string ImagePath(std::u16string path) {
  for (auto& c : path) {
    if (c == u'\\') c = u'/';
  }
  return path;
}

std::u16string DefaultTile(const LegacyRecord& record) {
  // ImagePath runs before the escaping: the other way round, each backslash would first be doubled
  // and then become two slashes.
  return text::Format(u"{\"title\":\"%s\",\"url\":\"%s\",\"img\":\"%s\"}", JsonEscaped(record->GetString(u"title")),
                      JsonEscaped(record->GetString(u"url")), JsonEscaped(ImagePath(record->GetString(u"img"))));
}

// A member the legacy tile lacks is written as the empty text.
std::u16string LegacyTile(const LegacyRecord& record) {
  return text::Format(u"{\"title\":\"%s\",\"url\":\"%s\",\"img\":\"%s\",\"source\":\"r65\"}",
                      JsonEscaped(record->GetString(u"Title")), JsonEscaped(record->GetString(u"URL")),
                      JsonEscaped(ImagePath(record->GetString(u"ThumbnailURL"))));
}

// Trailing separators are removed first, so "a\Default\" is passed on as "a\Default".
std::u16string LastFolderName(std::u16string path) {
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  return driver::LastPathComponent(path);
}

}  // namespace

const char16_t* CTopSitesConverter::DefaultListText() { return kDefaultList; }

int CTopSitesConverter::parse(const std::u16string& source, const std::u16string& user) {
  driver::LogAs(driver::kLevelProgress, kTag, u"CTopSitesConverter::parse(%s, %s)\r\n", source, user);
  const int result = ReadRegedit(text::Format(kLegacyKeyTemplate, LastFolderName(source)));
  driver::LogAs(driver::kLevelProgress, kTag, u"CTopSitesConverter::DoParse() ReadRegedit succeed:%d\r\n", result);
  return result;
}

int CTopSitesConverter::ReadRegedit(const std::u16string& key_path) {
  bool created = false;
  const auto values = ReadLegacyRegistryTexts(key_path, &created);
  if (created) {
    driver::LogAs(driver::kLevelProgress, kTag, u"m_RegKey.Open %s fail\r\n", key_path);
    driver::LogAs(driver::kLevelProgress, kTag, u"m_RegKey.Create %s succeed:%d\r\n", key_path, values.has_value());
  }
  if (!values || values->empty()) return 0;
  legacy_.clear();
  legacy_order_.clear();
  counts_ = ConversionCounts{};
  counts_.read = static_cast<int64_t>(values->size());
  int next = 0;
  for (const auto& value : *values) {
    // The key's default value has an empty name and is left out here.
    if (value.name.empty() || value.text.empty()) continue;
    LegacyRecord record = RecordFromJson(value.text);
    if (!record) continue;
    legacy_.insert_or_assign(value.name, std::move(record));
    // The map sorts by name, so the registry's order is kept apart here; numbers go only to
    // accepted records and run without gaps.
    legacy_order_[next++] = value.name;
  }
  // next is now the number of accepted values: 10 read with 2 blank or malformed gives 8 accepted
  // and 2 skipped.
  counts_.skipped = counts_.read - next;
  return 1;
}

int CTopSitesConverter::convert(const std::u16string& source, const std::u16string& user) {
  target_path_ = BuildUserDataPath(kNewTabDbTemplate, user);
  driver::LogAs(driver::kLevelProgress, kTag, u"CTopSitesConverter::convert(%s, %s)\r\n", source, user);
  const std::u16string folder = FolderOfPath(target_path_);
  if (target_path_.empty() || CreateDirectoryTree(folder) == 0) {
    counts_.NothingWritten();
    return 0;
  }
  driver::LogAs(driver::kLevelProgress, kTag, u"%s path is built\r\n", folder);

  // The result is only logged; with fewer defaults the list is still built from what there is.
  const bool defaults_read = ParseTargetData();
  driver::LogAs(driver::kLevelProgress, kTag, u"CTopSitesConverter::DoConvert() ParseTargetData succeed:%d\r\n",
                defaults_read);
  MergeDefaults();
  const std::u16string json = GenerateJson();
  // Records beyond the tile limit were accepted by parse but are not carried over: 11 accepted and
  // 8 placed adds 3 to the skipped ones.
  counts_.skipped += static_cast<int64_t>(legacy_order_.size()) - legacy_placed_;
  driver::LogAs(driver::kLevelProgress, kTag, u"CTopSitesConverter::GenerateJson() succeed:%d\r\n", 1);
  driver::LogAs(driver::kLevelProgress, kTag, u"%s\r\n", json);
  const int written = WriteTarget(json);
  if (written) {
    counts_.written = legacy_placed_;
  } else {
    counts_.NothingWritten();
  }
  return written;
}

bool CTopSitesConverter::ParseTargetData() {
  defaults_.clear();
  const std::u16string_view list(kDefaultList);
  const size_t close = list.find(u']');
  if (close == std::u16string_view::npos) return false;
  // Searching back from the first "]" gives its matching "[". This holds while no text in the list
  // contains a bracket.
  const size_t open = list.rfind(u'[', close);
  if (open == std::u16string_view::npos) return false;
  for (const auto& piece : SplitFlatJsonObjects(list.substr(open + 1, close - open - 1))) {
    LegacyRecord record = RecordFromJson(piece);
    if (!record || !record->HasKey(u"url")) continue;
    // The key loses its slash just as in MergeDefaults, or equal addresses would not meet.
    // std::move is only a cast here, so reading the address in the same call still sees the
    // record.
    defaults_.insert_or_assign(NormalizedAddress(record->GetString(u"url")), std::move(record));
  }
  return defaults_.size() == kDefaultEntries;
}

void CTopSitesConverter::MergeDefaults() {
  // Every accepted legacy record counts here, even one that later finds no place among the tiles.
  // The scheme is part of the key, so http and https forms of one address stay distinct.
  for (const auto& [name, record] : legacy_) defaults_.erase(NormalizedAddress(record->GetString(u"URL")));
}

// D1, L1-L4, D2, L5-L8: the first remaining default tile, up to four legacy
// tiles, the second default tile, then legacy tiles up to eight in all.
std::u16string CTopSitesConverter::GenerateJson() {
  std::vector<std::u16string> tiles;
  // The iterators live outside the lambdas, so each later call goes on where the last one stopped.
  auto next_default = defaults_.begin();
  auto add_default = [&] {
    if (next_default != defaults_.end()) tiles.push_back(DefaultTile((next_default++)->second));
  };
  auto next_legacy = legacy_order_.begin();
  int legacy_placed = 0;
  auto add_legacy_up_to = [&](int count) {
    // count is a running total, not the number for this call: with 6 legacy records the first call
    // places 4 and the second 2. With 3, all stand before the second default tile.
    for (; next_legacy != legacy_order_.end() && legacy_placed < count; ++next_legacy) {
      const auto found = legacy_.find(next_legacy->second);
      if (found == legacy_.end()) continue;
      tiles.push_back(LegacyTile(found->second));
      ++legacy_placed;
    }
  };
  add_default();
  add_legacy_up_to(kMaxLegacyTiles / 2);
  add_default();
  add_legacy_up_to(kMaxLegacyTiles);
  legacy_placed_ = legacy_placed;

  std::u16string array = u"[";
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (i > 0) array += u",";
    array += tiles[i];
  }
  array += u"]";
  return text::Format(u"{\"se\":\"qovaro\",\"speedDial\":%s}", array);
}

// The list replaces the "user.newtab3" row (or becomes it); every other row
// of the table stays. The table is created when missing.
int CTopSitesConverter::WriteTarget(const std::u16string& json) {
  auto db = vuzurur::CreateDBSyncOperator();
  if (!db) {
    driver::LogAs(driver::kLevelFailure, kTag, u"CTopSitesConverter::WriteTarget() can not create DB\r\n");
    return 0;
  }
  const bool opened = db->Open(target_path_, std::string(), 0);
  driver::LogAs(driver::kLevelFailure, kTag, u"CTopSitesConverter::WriteTarget() open DB:%d\r\n", opened);
  if (!opened) {
    db->Close();
    return 0;
  }
  // Creating the table and writing the row share this transaction, so a failure leaves neither an
  // empty table nor half a change.
  bool written = db->BeginTransaction();
  if (written && !db->IsTableExist(kThumbnails)) {
    written = db->Execute(text::Format(kCreateThumbnails, kThumbnails));
    driver::LogAs(driver::kLevelFailure, kTag, u"CTopSitesConverter::WriteTarget() create table:%d\r\n", written);
  }
  if (written) {
    int32_t rows = 0;
    // A failed count is taken as no row; the insert then fails if the row exists, since key is the
    // primary key in the table created above, and the rollback below keeps the old list.
    const bool has_row = db->ExecuteInt(kHasSpeedDialRow, rows) && rows > 0;
    auto binder = db->CreateBinder(has_row ? kUpdateSpeedDial : kInsertSpeedDial);
    if (binder) {
      // Positions count from 0. The update takes the value at 0 and the key at 1, the insert the
      // key at 0 and the value at 1.
      binder->BindString16(has_row ? 1 : 0, kSpeedDialKey);
      binder->BindString16(has_row ? 0 : 1, json);
    }
    // Commit runs only after the statement succeeded; a failed commit also clears written and
    // leads to the rollback.
    written = binder && binder->Execute() && db->Commit();
    driver::LogAs(driver::kLevelFailure, kTag, u"CTopSitesConverter::WriteTarget() insert value:%d\r\n", written);
  }
  if (!written) db->Rollback();
  // Asked after the commit or rollback, so the log shows what the database holds in the end.
  driver::LogAs(driver::kLevelProgress, kTag, u"%s %s exist:%d\r\n", target_path_, kThumbnails,
                db->IsTableExist(kThumbnails));
  db->Close();
  return written ? 1 : 0;
}
