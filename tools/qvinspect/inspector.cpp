/*
 * Prints the contents of a browser's store folder as text and offers a few functions that read or
 * count a single store. InspectRoot walks the folder tree; InspectFile picks a reader by file
 * name, prints a section and adds to summary_, which InspectRoot prints after the walk. Databases
 * are reached through Store, which tells plain from encrypted files and finds the password, while
 * settings files go through settings::LoadStore. A store that cannot be read becomes a summary
 * entry with -1 rows and does not stop the walk.
 */
#include "inspector.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "base/db_password.h"
#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"
#include "dbaccess/db_sync_operator.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/default_settings.h"
#include "settings/setting_file.h"
#include "sync.pb.h"

namespace inspect {
namespace {

using text::FromAscii;
using text::ToUtf8;

constexpr char kSqliteHeader[] = "SQLite format 3";  // followed by a NUL byte
// The settings keys whose values are secrets.
const char16_t* const kSecretSettingKeys[] = {u"login.qvuss"};

std::string U8(std::u16string_view s) { return ToUtf8(s); }

// "YYYY-MM-DD hh:mm:ss" (UTC) of seconds since 1970; the number itself when
// it lies outside years 1..9999.
std::string FormatTime(int64_t seconds) {
  constexpr int64_t kMin = -62135596800;  // 0001-01-01
  constexpr int64_t kMax = 253402300799;  // 9999-12-31 23:59:59
  if (seconds < kMin || seconds > kMax) return std::to_string(seconds);
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a shift: -1 second gives day 0 and
  // rest -1, corrected to day -1 and rest 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to civil date (proleptic Gregorian).
  const int64_t z = days + 719468;
  // z counts days from 0000-03-01; a year that starts in March has its leap day at the end. 146097
  // days make 400 years. For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp
  // 10, which gives day 1, month 1 and year 369 + 1600 + 1 = 1970. The range check above keeps z
  // at 306 or more.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return buf;
}

// Shortens a text for one line of output.
std::string Clip(std::u16string_view s, size_t max = 120) {
  std::u16string one(s.substr(0, std::min(s.size(), max)));
  // Line breaks, tabs and other control characters become spaces, so that stored text cannot break
  // the one-line layout.
  for (auto& c : one) {
    if (c < 0x20) c = u' ';
  }
  std::string r = U8(one);
  if (s.size() > max) r += "...";
  return r;
}

// An open, read-only-by-use connection to one store file.
class Store {
 public:
  // `password`: the key of an encrypted file when it is not derived from
  // the path.
  explicit Store(const std::u16string& path, std::optional<std::string> password_override = std::nullopt)
      : op_(vuzurur::CreateDBSyncOperator()) {
    std::string password;
    // A file with the plain SQLite header is opened without looking for a key, even when an
    // override was given. When no password can be had, open_ stays false and the methods below
    // answer false or -1.
    if (!IsPlainSqliteFile(path)) {
      if (password_override) {
        password = *password_override;
      } else if (!base::GetDBPassword(path, password)) {
        return;
      }
    }
    open_ = op_->Open(path, password, 1000);
  }
  ~Store() { op_->Close(); }
  bool open() const { return open_; }

  bool HasTable(std::u16string_view table) { return open_ && op_->IsTableExist(table); }

  // Gives -1 for each failure: file not open, table absent or query failed. Callers use this to
  // tell an unreadable store from an empty one, which gives 0.
  int64_t Count(std::u16string_view table) {
    int64_t n = -1;
    if (!HasTable(table)) return -1;
    std::u16string sql = u"SELECT COUNT(*) FROM \"" + std::u16string(table) + u"\"";
    if (!op_->ExecuteInt64(sql, n)) return -1;
    return n;
  }

  // Calls `row` for every row of `sql` until it returns false.
  bool ForEach(std::u16string_view sql, const std::function<bool(vuzurur::IDBBatchReader&)>& row) {
    // A true result means that the query could be run, not that a row came: an empty result and a
    // callback that stopped early also return true. Callers that need a row keep a flag of their
    // own.
    if (!open_) return false;
    auto reader = op_->ExecuteReader(sql);
    if (!reader) return false;
    while (reader->Read()) {
      if (!row(*reader)) break;
    }
    return true;
  }

 private:
  vuzurur::DBSyncOperatorPtr op_;
  bool open_ = false;
};

}  // namespace

// Works in two steps, since a child may be read before its parent: rows are decoded into a map by
// id, then hung under their parents. Returns null when the file cannot be opened, the Item table
// is absent or the query fails. rows may be null; it receives the number of decoded rows.
std::unique_ptr<Bookmarks::CBookmarkNode> ReadBookmarkStore(const std::u16string& path,
                                                            const std::u16string& store_root, int64_t* rows) {
  // With a password passed in, Store never tries the one derived from the file's path; store_root
  // decides it here.
  Store db(path, ToUtf8(settings::BookmarkStorePasswordInFile(store_root)));
  if (!db.HasTable(u"Item")) return nullptr;
  struct Item {
    std::u16string parent, position;
    std::unique_ptr<Bookmarks::CBookmarkNode> node;
  };
  std::map<std::u16string, Item> items;
  int64_t count = 0;
  const bool ok = db.ForEach(
      u"SELECT id, parent_id, position, data, client_create_time FROM Item WHERE deleted = 0",
      [&](vuzurur::IDBBatchReader& r) {
        sw::sync::Data data;
        const std::string blob = r.GetBlob(3);
        // A row that does not parse is left out and not counted; returning true goes on with the
        // next one.
        if (!data.ParseFromString(blob)) return true;
        const auto& b = data.bookmark();
        auto node = std::make_unique<Bookmarks::CBookmarkNode>(text::FromUtf8(b.url()));
        node->set_type(b.url().empty() ? Bookmarks::CBookmarkNode::kFolder : Bookmarks::CBookmarkNode::kUrl);
        node->set_id(r.GetString16(0));
        node->set_title(text::FromUtf8(b.title()));
        node->set_special_tag(text::FromUtf8(b.special_tag()));
        node->set_date_added(r.GetInt64(4));
        items[r.GetString16(0)] = Item{r.GetString16(1), r.GetString16(2), std::move(node)};
        ++count;
        return true;
      });
  if (!ok) return nullptr;
  if (rows) *rows = count;
  auto root = std::make_unique<Bookmarks::CBookmarkNode>(u"");
  root->set_type(Bookmarks::CBookmarkNode::kFolder);
  root->set_id(std::u16string(32, u'0'));
  // Children in position order under their parents; a node whose parent is
  // missing is shown at the top level rather than hidden.
  std::multimap<std::pair<std::u16string, std::u16string>, std::u16string> by_parent;
  // Orders by parent, then by position compared as text. Equal positions stay in id order, because
  // items is walked by id and a multimap keeps the insertion order of equal keys.
  for (const auto& [id, item] : items) by_parent.emplace(std::make_pair(item.parent, item.position), id);
  std::map<std::u16string, Bookmarks::CBookmarkNode*> placed{{root->id(), root.get()}};
  std::vector<std::u16string> pending{root->id()};
  while (!pending.empty()) {
    const std::u16string parent = pending.back();
    pending.pop_back();
    auto it = by_parent.lower_bound({parent, u""});
    for (; it != by_parent.end() && it->first.first == parent; ++it) {
      auto& item = items[it->second];
      // An empty pointer means that the node already hangs in the tree, so a second visit to the
      // same parent must not append it again.
      if (!item.node) continue;
      // The tree owns the node from here on; placed holds plain pointers into it.
      placed[it->second] = placed[parent]->Append(std::move(item.node));
      pending.push_back(it->second);
    }
  }
  // What is left cannot be reached from the root: a parent is missing or the parent links form a
  // ring. Each such node goes to the top level by itself: if B names a missing parent and C names
  // B, both end up directly under root.
  for (auto& [id, item] : items) {
    if (item.node) root->Append(std::move(item.node));
  }
  return root;
}

// Returns -1 when the file cannot be opened or lacks the table. An encrypted file is tried only
// with the password derived from its path.
int64_t CountStoreRows(const std::u16string& path, const std::u16string& table) {
  Store db(path);
  return db.Count(table);
}

// Counts the forms with at least one control of datatype 1; EXISTS counts a form once, however
// many such controls it has. logins is written only when the result is true, while never_save is
// set in either case and may be -1.
bool CountFormStore(const std::u16string& path, int64_t* logins, int64_t* never_save) {
  Store db(path);
  *never_save = db.Count(u"DontRememberTable");
  if (*never_save < 0 || !db.HasTable(u"ControlTable")) return false;
  bool read = false;
  db.ForEach(u"SELECT COUNT(*) FROM UserFormTable f WHERE EXISTS "
             u"(SELECT 1 FROM ControlTable c WHERE c.fkey = f.key AND c.datatype = 1)",
             [&](vuzurur::IDBBatchReader& r) {
               *logins = r.GetInt64(0);
               read = true;
               return false;
             });
  return read;
}

// The time before itself counts as earlier. Take before = 1000 and rows (accday 700, acctime 900,
// 3 hits), (800, 1200, 5 hits) and (1100, 1200, 2 hits): rows is 3, visits 10, visits_before 3 and
// visits_straddling 4. The second row adds 5 - 1, because the hit at acctime lies after the limit
// while the other four may lie on either side.
bool CountHistoryStore(const std::u16string& path, int64_t before, HistoryStoreCounts* counts) {
  Store db(path);
  if (!db.HasTable(u"history")) return false;
  const std::u16string t = FromAscii(std::to_string(before));
  bool read = false;
  db.ForEach(u"SELECT COUNT(*), COALESCE(SUM(hitcount), 0), "
             u"COALESCE(SUM(CASE WHEN acctime <= " + t + u" THEN hitcount ELSE 0 END), 0), "
             u"COALESCE(SUM(CASE WHEN accday <= " + t + u" AND acctime > " + t + u" THEN hitcount - 1 ELSE 0 END), 0) "
             u"FROM history",
             [&](vuzurur::IDBBatchReader& r) {
               // On an empty table SUM yields NULL, which COALESCE turns into 0, so all four
               // columns hold numbers.
               counts->rows = r.GetInt64(0);
               counts->visits = r.GetInt64(1);
               counts->visits_before = r.GetInt64(2);
               counts->visits_straddling = r.GetInt64(3);
               read = true;
               return false;
             });
  return read;
}

// sizeof includes the terminating NUL, so 16 bytes are compared, as SQLite writes them at the
// start of an unencrypted file. A missing, empty or shorter file is not plain, and Store then
// looks for a password.
bool IsPlainSqliteFile(const std::u16string& path) {
  auto bytes = platform::ReadWholeFile(path);
  return bytes && bytes->size() >= sizeof kSqliteHeader &&
         std::memcmp(bytes->data(), kSqliteHeader, sizeof kSqliteHeader) == 0;
}

Inspector::Inspector(std::ostream& out, Options options) : out_(out), options_(options) {}

bool Inspector::InspectRoot(const std::u16string& root) {
  if (!platform::DirectoryExists(root)) return false;
  // Set before the walk, because InspectFile needs it for the password of the bookmark store.
  root_ = root;
  out_ << "store root: " << U8(root) << "\n";
  InspectFolder(root, root, 0);
  out_ << "\nsummary\n";
  for (const auto& s : summary_) {
    out_ << "  " << U8(s.kind) << "  " << U8(s.relative_path) << "  ";
    if (s.rows < 0)
      out_ << "unreadable\n";
    else
      out_ << s.rows << " rows\n";
  }
  return true;
}

void Inspector::InspectFolder(const std::u16string& root, const std::u16string& folder, int depth) {
  // The root has depth 0, so folders up to 16 levels below it are listed and deeper ones are
  // passed over without a message. This also ends the recursion on folder links that form a loop.
  if (depth > 16) return;
  auto entries = platform::ListDirectory(folder);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& e : entries) {
    const std::u16string path = folder + u"\\" + e.name;
    // The extra character is the backslash added above: with the root C:\s, 4 characters,
    // C:\s\a.db is cut to a.db.
    const std::u16string relative = path.substr(root.size() + 1);
    if (e.is_directory) {
      InspectFolder(root, path, depth + 1);
    } else {
      InspectFile(path, relative, text::ToLower(e.name));
    }
  }
}

// name must arrive in lower case, because the comparisons are exact. The plain lists are tried
// first, then logins, bookmarks and settings; a file of another name prints nothing and gets no
// summary entry.
void Inspector::InspectFile(const std::u16string& path, const std::u16string& relative, const std::u16string& name) {
  const int limit = options_.list_limit;
  auto header = [&](const char* kind) { out_ << "\n[" << kind << "] " << U8(relative) << "\n"; };
  auto more = [&](int64_t total, int shown) {
    if (total > shown) out_ << "  ... " << (total - shown) << " more\n";
  };
  auto unreadable = [&](const char16_t* kind) {
    out_ << "  (cannot be opened)\n";
    summary_.push_back({relative, kind, -1});
  };
  // Goes at the end of the queries below, so each has to end where LIMIT may follow: after ORDER
  // BY and without a semicolon.
  const std::u16string limit_sql = u" LIMIT " + FromAscii(std::to_string(limit));

  // A store shown as a counted list: its kind, the table that counts, an
  // optional line before the list, the list's query and how a row prints.
  struct ListSection {
    const char16_t* file;
    const char* label;
    const char16_t* kind;
    const char16_t* table;
    std::function<void(Store&)> preface;
    std::u16string query;
    std::function<void(vuzurur::IDBBatchReader&)> row;
  };
  using R = vuzurur::IDBBatchReader;
  // The column numbers in each row function follow the order of the query beside it, so both have
  // to change together.
  const ListSection lists[] = {
      {u"history.db", "history", u"history", u"history", nullptr,
       u"SELECT acctime, hitcount, url, title FROM history ORDER BY acctime DESC, id DESC",
       [&](R& r) {
         out_ << "  " << FormatTime(r.GetInt64(0)) << "  x" << r.GetInt64(1) << "  " << Clip(r.GetString16(2))
              << "  " << Clip(r.GetString16(3), 60) << "\n";
       }},
      {u"ad_block.db", "ad-block", u"ad-block", u"SpecialItem", nullptr,
       u"SELECT Item, Type FROM SpecialItem ORDER BY Item",
       [&](R& r) { out_ << "  " << Clip(r.GetString16(0)) << "  (type " << r.GetInt64(1) << ")\n"; }},
      {u"extension.db", "extension order", u"extension order", u"extensionindex", nullptr,
       u"SELECT extarea, extindex, extid FROM extensionindex ORDER BY extarea, extindex",
       [&](R& r) {
         out_ << "  area " << r.GetInt64(0) << "  #" << r.GetInt64(1) << "  " << Clip(r.GetString16(2)) << "\n";
       }},
      {u"new_tab.db", "top sites", u"top sites", u"thumbnails", nullptr,
       u"SELECT key, value FROM thumbnails ORDER BY key",
       [&](R& r) { out_ << "  " << Clip(r.GetString16(0)) << " = " << Clip(r.GetString16(1), 400) << "\n"; }},
      {u"last_tabs.db", "tabs", u"tabs", u"last_tabs_info", nullptr,
       u"SELECT ui_order, url, title FROM last_tabs_info ORDER BY ui_order, rowid",
       [&](R& r) {
         out_ << "  #" << r.GetInt64(0) << "  " << Clip(r.GetString16(1)) << "  " << Clip(r.GetString16(2), 60)
              << "\n";
       }},
      {u"abnormal_tab.db", "tabs of an abnormal end", u"abnormal tabs", u"tab_info",
       [&](Store& db) { out_ << "  windows: " << db.Count(u"frame_info") << "\n"; },
       u"SELECT frameId, tabIndex, url, title FROM tab_info ORDER BY frameId, tabIndex",
       [&](R& r) {
         out_ << "  window " << r.GetInt64(0) << " #" << r.GetInt64(1) << "  " << Clip(r.GetString16(2)) << "  "
              << Clip(r.GetString16(3), 60) << "\n";
       }},
      {u"download.db", "downloads", u"downloads", u"downloadhistory", nullptr,
       u"SELECT createtime, taskstate, filesize, url, filename FROM downloadhistory ORDER BY createtime DESC",
       [&](R& r) {
         out_ << "  " << FormatTime(r.GetInt64(0)) << "  state " << r.GetInt64(1) << "  " << r.GetInt64(2)
              << " bytes  " << Clip(r.GetString16(3)) << "  ->  " << Clip(r.GetString16(4)) << "\n";
       }},
  };
  for (const auto& list : lists) {
    if (name != list.file) continue;
    header(list.label);
    Store db(path);
    const int64_t n = db.Count(list.table);
    // Count also gives -1 when the file opens but lacks the table, so both cases are reported
    // alike.
    if (n < 0) return unreadable(list.kind);
    summary_.push_back({relative, list.kind, n});
    if (list.preface) list.preface(db);
    int shown = 0;
    db.ForEach(list.query + limit_sql, [&](R& r) {
      list.row(r);
      ++shown;
      return true;
    });
    more(n, shown);
    return;
  }

  if (name == u"form.db") {
    header("saved logins");
    Store db(path);
    const int64_t n = db.Count(u"UserFormTable");
    if (n < 0) return unreadable(u"saved logins");
    summary_.push_back({relative, u"saved logins", n});
    int shown = 0;
    // Site and user name of each saved form; the password is never shown.
    db.ForEach(u"SELECT f.url, "
               u"(SELECT c.value FROM ControlTable c WHERE c.fkey = f.key AND c.datatype IN (1, 3) "
               u"ORDER BY c.position LIMIT 1), "
               u"EXISTS (SELECT 1 FROM ControlTable c WHERE c.fkey = f.key AND c.datatype = 2 "
               u"AND length(c.value) > 0) "
               u"FROM UserFormTable f ORDER BY f.url, f.key" +
                   limit_sql,
               [&](vuzurur::IDBBatchReader& r) {
                 // Column 1 is the first control of datatype 1 or 3 by position. Column 2 is just
                 // the yes or no of EXISTS, so the password itself does not leave the database.
                 out_ << "  " << Clip(r.GetString16(0)) << "  user " << Clip(r.GetString16(1), 60)
                      << "  password " << (r.GetInt64(2) ? "(saved)" : "(none)") << "\n";
                 ++shown;
                 return true;
               });
    more(n, shown);
    const int64_t never = db.Count(u"DontRememberTable");
    // An absent table gives -1, shown as 0 sites and, like an empty one, left out of the summary.
    out_ << "  never-save sites: " << (never < 0 ? 0 : never) << "\n";
    if (never > 0) summary_.push_back({relative, u"never-save sites", never});
    db.ForEach(u"SELECT url FROM DontRememberTable ORDER BY url" + limit_sql, [&](vuzurur::IDBBatchReader& r) {
      out_ << "    " << Clip(r.GetString16(0)) << "\n";
      return true;
    });
  } else if (name == u"bookmark.db") {
    header("bookmarks");
    int64_t rows = 0;
    auto root = ReadBookmarkStore(path, root_, &rows);
    if (!root) return unreadable(u"bookmarks");
    summary_.push_back({relative, u"bookmarks", rows});
    int shown = 0;
    std::vector<std::pair<const Bookmarks::CBookmarkNode*, int>> stack;
    // Pushed last to first, because the stack hands back the latest entry: A, B, C go in as C, B,
    // A and come out as A, B, C, each folder followed at once by its contents.
    for (size_t i = root->child_count(); i-- > 0;) stack.emplace_back(root->GetChild(i), 1);
    // The tree may take ten times the list limit: a limit of 20 prints up to 200 lines. Folders
    // count here as they do in ReadBookmarkStore, so the remainder reported below fits.
    while (!stack.empty() && shown < limit * 10) {
      auto [node, depth] = stack.back();
      stack.pop_back();
      out_ << std::string(static_cast<size_t>(2 * std::min(depth, 40)), ' ');
      if (node->is_folder()) {
        out_ << "[" << Clip(node->title(), 80) << "]\n";
        for (size_t i = node->child_count(); i-- > 0;) stack.emplace_back(node->GetChild(i), depth + 1);
      } else {
        out_ << Clip(node->title(), 60) << "  " << Clip(node->url()) << "\n";
      }
      ++shown;
    }
    more(rows, shown);
  } else if (name.size() > 11 && name.ends_with(u"_setting.db")) {
    // The suffix alone has 11 characters, so the size test asks for something before it. The list
    // limit does not apply to settings; all of them are printed.
    header("settings");
    settings::ValueMap values;
    if (!settings::LoadStore(path, values)) return unreadable(u"settings");
    summary_.push_back({relative, u"settings", static_cast<int64_t>(values.size())});
    for (const auto& [key, value] : values) {
      out_ << "  " << U8(key) << " = ";
      const bool secret =
          std::any_of(std::begin(kSecretSettingKeys), std::end(kSecretSettingKeys),
                      [&setting = key](const char16_t* k) { return text::EqualsNoCase(setting, k); });
      using settings::SettingType;
      // The type tag decides which type As is asked for. A new SettingType needs a case here, or
      // its line ends after the equals sign.
      switch (value.type()) {
        case SettingType::kBool: out_ << (*value.As<bool>() ? "true" : "false"); break;
        case SettingType::kString:
          // An empty secret prints as a pair of quotes, so a reader can tell it from one that is
          // withheld.
          if (secret)
            out_ << (value.As<std::u16string>()->empty() ? "\"\"" : "(secret, not shown)");
          else
            out_ << '"' << Clip(*value.As<std::u16string>(), 200) << '"';
          break;
        case SettingType::kDouble: out_ << *value.As<double>(); break;
        case SettingType::kInt32: out_ << *value.As<int32_t>(); break;
        case SettingType::kUInt32: out_ << *value.As<uint32_t>(); break;
        case SettingType::kInt64: out_ << *value.As<int64_t>(); break;
        case SettingType::kUInt64: out_ << *value.As<uint64_t>(); break;
        case SettingType::kNone: out_ << "(none)"; break;
      }
      out_ << "\n";
    }
  }
}

}  // namespace inspect
