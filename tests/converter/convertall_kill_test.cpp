// A whole `convertall` killed at random moments, on a profile of every legacy
// type with realistic amounts of data. Afterwards every store the new browser
// reads must open and hold, as a whole, the content it had before the run or
// the content a complete run gives it; and the next `convertall` must bring
// every store to that complete content.
//
// Two starting points: nothing converted yet (the old content of every store
// is "absent"), and the stores of an earlier conversion of a different legacy
// profile (the old content is that conversion's result).
//
// The size and the number of rounds are set from the environment, so a run by
// hand can use a heavy profile:
//   QV_KILL_ROUNDS      rounds per starting point (default 50)
//   QV_KILL_SEED        the random seed (default: a fresh one, printed)
//   QV_KILL_HEAVY=1     200000 visits per history, 50000 bookmarks, 5000
//                       logins and 5000 downloads
// The test is POSIX only: it kills with SIGKILL and finds the detached copier
// processes of a run through /proc.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/db_password.h"
#include "bookmarks/model/bookmark_node.h"
#include "dbaccess/db_sync_operator.h"
#include "inspector.h"
#include "legacy_profile_writer.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "settings/default_settings.h"
#include "settings/setting_file.h"
#include "settings/setting_store.h"
#include "support/temp_environment.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const long long n = std::strtoll(value, &end, 10);
  return end && *end == '\0' ? n : fallback;
}

struct ProfileSize {
  int64_t visits;  // per history folder
  int64_t bookmarks;
  int64_t logins;
  int64_t downloads;
};

ProfileSize KillTestSize() {
  if (EnvNumber("QV_KILL_HEAVY", 0) != 0) return {200000, 50000, 5000, 5000};
  return {2000, 600, 150, 150};
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// ---------------------------------------------------------------------------
// The content of the stores, as the browser reads it.

// Columns whose value a run makes up by itself rather than taking it from
// the legacy data: the moment a row was written, a fresh random identifier,
// and the row number of a table that several conversions fill at once (its
// order depends on which of them writes first). Everything else is compared.
const std::map<std::string, std::vector<std::string>> kVolatileColumns = {
    {"history.db:history", {"id", "guid"}},
    {"form.db:UserFormTable", {"last_modified_time"}},
};

// Column names of `table`.
std::vector<std::string> ColumnsOf(vuzurur::IDBSyncOperator& db, const std::string& table) {
  std::vector<std::string> columns;
  auto reader = db.ExecuteReader(text::FromUtf8("PRAGMA table_info(\"" + table + "\")"));
  if (!reader) return columns;
  while (reader->Read()) columns.push_back(reader->GetString(1));
  return columns;
}

bool IsPlainSqlite(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  in.read(header, sizeof header);
  return in && std::string(header, 15) == "SQLite format 3" && header[15] == '\0';
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bookmark stores' password: the common default settings' value.
std::string BookmarkPassword(const fs::path& store_root) {
  settings::ValueMap values;
  const auto file = store_root / "common" / "settings" / "default_setting.db";
  if (fs::exists(file) && settings::LoadStore(text::FromUtf8(file.string()), values)) {
    auto found = values.find(settings::kBookmarkStorePasswordKey);
    if (found != values.end()) {
      if (const auto* t = found->second.As<std::u16string>(); t && !t->empty()) return text::ToUtf8(*t);
    }
  }
  return text::ToUtf8(settings::kBookmarkStorePasswordDefault);
}

// Every table of a SQLite store, each row as text, rows sorted (the order
// users see is held in the rows' own columns). Empty optional when the store
// does not open or a table cannot be read.
void AppendTree(const Bookmarks::CBookmarkNode& node, int depth, std::string& out) {
  for (size_t i = 0; i < node.child_count(); ++i) {
    const auto* child = node.GetChild(i);
    out += std::string(static_cast<size_t>(depth), ' ') + (child->is_folder() ? "[" : "") +
           text::ToUtf8(child->title()) + (child->is_folder() ? "]" : "") + " " + text::ToUtf8(child->url()) + " " +
           std::to_string(child->date_added()) + " " + text::ToUtf8(child->special_tag()) + "\n";
    AppendTree(*child, depth + 1, out);
  }
}

std::optional<std::string> DumpDatabase(const fs::path& path, const std::string& relative,
                                        const fs::path& store_root, const std::string& bookmark_password) {
  std::string password;
  if (!IsPlainSqlite(path)) {
    if (fs::path(relative).filename() == "bookmark.db" || fs::path(relative).filename() == "bookmark.db.bak") {
      password = bookmark_password;
    } else if (!base::GetDBPassword(text::FromUtf8(path.string()), password)) {
      return std::nullopt;
    }
  }
  auto db = vuzurur::CreateDBSyncOperator();
  if (!db->Open(text::FromUtf8(path.string()), password, 1000)) return std::nullopt;
  std::vector<std::string> tables;
  {
    auto reader = db->ExecuteReader(u"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    if (!reader) return std::nullopt;
    while (reader->Read()) tables.push_back(reader->GetString(0));
  }
  std::string out;
  for (const auto& table : tables) {
    if (table == "Item" && fs::path(relative).filename().string().starts_with("bookmark.db")) {
      // Bookmark and sync ids are made afresh by every run: the bookmarks
      // are compared as the tree the user sees.
      int64_t rows = 0;
      const auto tree = inspect::ReadBookmarkStore(text::FromUtf8(path.string()),
                                                   text::FromUtf8(store_root.string()), &rows);
      if (!tree) return std::nullopt;
      out += "bookmarks (" + std::to_string(rows) + " live items)\n";
      AppendTree(*tree, 0, out);
      continue;
    }
    const auto volatile_columns = kVolatileColumns.find(fs::path(relative).filename().string() + ":" + table);
    std::vector<std::string> columns;
    for (const auto& c : ColumnsOf(*db, table)) {
      if (volatile_columns != kVolatileColumns.end() &&
          std::find(volatile_columns->second.begin(), volatile_columns->second.end(), c) !=
              volatile_columns->second.end()) {
        continue;
      }
      columns.push_back(c);
    }
    if (columns.empty()) return std::nullopt;
    std::string select = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) select += (i ? ", quote(\"" : "quote(\"") + columns[i] + "\")";
    select += " FROM \"" + table + "\"";
    auto reader = db->ExecuteReader(text::FromUtf8(select));
    if (!reader) return std::nullopt;
    std::vector<std::string> rows;
    while (reader->Read()) {
      std::string row;
      for (size_t i = 0; i < columns.size(); ++i) row += (i ? "|" : "") + reader->GetString(static_cast<int>(i));
      rows.push_back(std::move(row));
    }
    if (reader->Failed()) return std::nullopt;
    std::sort(rows.begin(), rows.end());
    out += "table " + table + " (" + std::to_string(rows.size()) + " rows)\n";
    for (const auto& r : rows) out += r + "\n";
  }
  db->Close();
  return out;
}

// The conversion that owns a settings key. A settings file holds the keys of
// several conversions, each written as one unit; the file is compared unit
// by unit. A key of no known owner is a unit of its own.
std::string SettingsOwner(const std::u16string& key) {
  static const std::pair<const char*, const char*> kOwners[] = {
      {"login.", "account"},     // logininfo
      {"pd.", "preferences"},    // userpref
      {"dl.", "preferences"},    // userpref
      {"trellum.", "bookmarks"}  // the bookmark model's own marks
  };
  const std::string k = text::ToUtf8(key);
  for (const auto& [prefix, owner] : kOwners) {
    if (k.starts_with(prefix)) return owner;
  }
  return k;
}

// The file's values, by owner.
std::optional<std::map<std::string, std::string>> DumpSettings(const fs::path& path) {
  settings::ValueMap values;
  if (!settings::LoadStore(text::FromUtf8(path.string()), values)) return std::nullopt;
  std::map<std::string, std::string> owners;
  for (const auto& [key, value] : values) {
    std::ostringstream out;
    out << text::ToUtf8(key) << "=" << static_cast<int>(value.type()) << ":";
    using settings::SettingType;
    switch (value.type()) {
      case SettingType::kBool: out << *value.As<bool>(); break;
      case SettingType::kString: out << text::ToUtf8(*value.As<std::u16string>()); break;
      case SettingType::kDouble: out << *value.As<double>(); break;
      case SettingType::kInt32: out << *value.As<int32_t>(); break;
      case SettingType::kUInt32: out << *value.As<uint32_t>(); break;
      case SettingType::kInt64: out << *value.As<int64_t>(); break;
      case SettingType::kUInt64: out << *value.As<uint64_t>(); break;
      case SettingType::kNone: break;
    }
    out << "\n";
    owners[SettingsOwner(key)] += out.str();
  }
  return owners;
}

// The values the settings module installs into a predefined settings file
// when it first opens it, by owner: the browser shows the same without the
// file, so a file that holds only these for an owner holds nothing of it.
std::map<std::string, std::string> InstalledDefaults(const fs::path& scratch) {
  const fs::path file = scratch / "defaults_setting.db";
  settings::CSettingStore store;
  store.Open(text::FromUtf8(file.string()));
  settings::InstallDefaults(store);
  return DumpSettings(file).value_or(std::map<std::string, std::string>{});
}

// One store: a content digest, or the reason it cannot be read.
struct StoreState {
  std::string digest;  // empty when unreadable
  std::string content;  // kept to show where two contents part
  bool operator==(const StoreState& other) const { return digest == other.digest; }
};

std::string Digest(const std::string& content) {
  // FNV-1a over the content, with its length: enough to tell contents apart.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : content) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return std::to_string(h) + "/" + std::to_string(content.size());
}

// Store name (lower-case path below the store root) -> state. The Chromium
// profile counts as three stores, one per part the conversion moves.
using Stores = std::map<std::string, StoreState>;

// Files that belong to a store's engine, not to its content: SQLite's
// rollback journal (a store with one is rolled back when it opens).
bool IsEngineFile(const std::string& name) {
  return name.ends_with("-journal") || name.ends_with("-wal") || name.ends_with("-shm");
}

// The file an atomic write fills before it renames it over the store's; one
// that a kill left behind is never read as the store.
bool IsAtomicWriteTemporary(const std::string& name) { return name.find(".tmp-") != std::string::npos; }

// A store's staging copy, which a conversion builds before renaming it into
// place. A killed run may leave one; the next run must clear it up.
bool IsStagingFile(const std::string& name) { return name.ends_with(".migrating") || name.ends_with(".replaced"); }



Stores ReadStores(const fs::path& store_root) {
  Stores stores;
  if (!fs::exists(store_root)) return stores;
  const std::string bookmark_password = BookmarkPassword(store_root);
  std::map<std::string, std::string> profile_parts;  // part -> concatenated listing
  std::string set_aside_listing;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(store_root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string relative = Lower(fs::relative(file, store_root).generic_string());
    const std::string name = file.filename().string();
    if (IsEngineFile(name) || IsAtomicWriteTemporary(name)) continue;
    const std::string profile = "user_data/default/chrome_profile/";
    if (relative.starts_with(profile)) {
      const std::string rest = relative.substr(profile.size());
      // Extensions set aside by a run cut short between its two moves: the
      // next run puts them back, so they stand for the folder while it is
      // absent.
      const std::string set_aside = "extensions.replaced/extensions/";
      if (rest.starts_with(set_aside)) {
        set_aside_listing += rest.substr(std::string("extensions.replaced/").size()) + "\n" + FileBytes(file) + "\n";
        continue;
      }
      const std::string part = profile + rest.substr(0, rest.find('/'));
      profile_parts[part] += rest + "\n" + FileBytes(file) + "\n";
      continue;
    }
    if (name.ends_with("_setting.db")) {
      const auto owners = DumpSettings(file);
      if (!owners) stores[relative] = StoreState{};
      for (const auto& [owner, values] : owners ? *owners : std::map<std::string, std::string>{}) {
        stores[relative + "#" + owner] = StoreState{Digest(values), values};
      }
      continue;
    }
    std::optional<std::string> content;
    if (name.ends_with(".db") || name.ends_with(".db.bak")) content = DumpDatabase(file, relative, store_root, bookmark_password);
    else content = FileBytes(file);
    // A database without tables (created, and killed before its first
    // transaction committed) shows the browser nothing, as no file does.
    if (content && content->empty()) continue;
    StoreState state;
    if (content) {
      state.digest = Digest(*content);
      state.content = std::move(*content);
    }
    stores[relative] = std::move(state);
  }
  const std::string extensions = "user_data/default/chrome_profile/extensions";
  if (!set_aside_listing.empty() && profile_parts.count(extensions) == 0) profile_parts[extensions] = set_aside_listing;
  for (const auto& [part, listing] : profile_parts) stores[part] = StoreState{Digest(listing), listing};
  return stores;
}

std::string Describe(const Stores& stores, const std::string& name) {
  const auto it = stores.find(name);
  if (it == stores.end()) return "absent";
  if (it->second.digest.empty()) return "unreadable";
  return it->second.digest;
}

// The first line where the store's content differs from `expected`'s.
std::string FirstDifference(const Stores& stores, const Stores& expected, const std::string& name) {
  const auto a = stores.find(name);
  const auto b = expected.find(name);
  if (a == stores.end() || b == expected.end() || a->second.digest.empty() || b->second.digest.empty()) return {};
  std::istringstream x(a->second.content), y(b->second.content);
  std::string lx, ly;
  for (int line = 1;; ++line) {
    const bool gx = static_cast<bool>(std::getline(x, lx));
    const bool gy = static_cast<bool>(std::getline(y, ly));
    if (!gx && !gy) return {};
    if (!gx || !gy || lx != ly) {
      return "\n  line " + std::to_string(line) + ": " + (gx ? lx.substr(0, 300) : "(end)") + "\n  expected: " +
             (gy ? ly.substr(0, 300) : "(end)");
    }
  }
}

// ---------------------------------------------------------------------------
// Processes.

// The copier processes a run left behind: detached, they outlive the
// program. Those that wait for their run hours are killed; the one that
// copies at once is let finish, as it would after any run.
void EndCopiers(const std::string& env_root) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool waiting = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid_text = entry.path().filename().string();
      if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmdline = FileBytes(entry.path() / "cmdline");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      if (cmdline.find("qvrobocopy") == std::string::npos || cmdline.find(env_root) == std::string::npos) continue;
      const std::string stat = FileBytes(entry.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
      const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
      if (cmdline.find("/rh:") != std::string::npos || Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
      }
      waiting = true;
    }
    if (!waiting) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class ConvertAll {
 public:
  explicit ConvertAll(std::string env_root) : env_root_(std::move(env_root)) {}

  // A run to its end; false when the program did not report work started.
  bool Complete() {
    auto child = platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH), {u"--action=convertall"});
    const int code = child ? child->Wait() : -1;
    EndCopiers(env_root_);
    return code == 1;
  }

  // A run killed after `delay`; true when the kill came before the end.
  bool Killed(std::chrono::microseconds delay) {
    auto child = platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH), {u"--action=convertall"});
    if (!child) return false;
    std::this_thread::sleep_for(delay);
    const bool killed = child->Kill();
    const int code = child->Wait();
    EndCopiers(env_root_);
    return killed && code == -1;
  }

 private:
  std::string env_root_;
};

// ---------------------------------------------------------------------------
// The environments.

void CopyFolder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Puts the whole emulated machine (registry and files) of `snapshot` in
// place of the working one. Stores are keyed by their path, so every run
// happens at the same path.
void Restore(const fs::path& snapshot, const fs::path& root) {
  for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  fs::copy(snapshot, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

fs::path StoreRoot(const fs::path& root) {
  // The store folder as the program created it ("Qovaro\QovaroBrowser",
  // resolved without regard to case).
  fs::path folder = root / "AppData" / "Roaming";
  for (const char* name : {"qovaro", "qovarobrowser"}) {
    fs::path found;
    if (fs::exists(folder)) {
      for (const auto& e : fs::directory_iterator(folder)) {
        if (e.is_directory() && Lower(e.path().filename().string()) == name) found = e.path();
      }
    }
    if (found.empty()) return folder / name;
    folder = found;
  }
  return folder;
}

// The heavy legacy profile: every type of the sample profile, and histories,
// bookmarks, logins and downloads of the given size. `variant` changes every
// generated set (another earlier profile).
void WriteHeavyProfile(const std::u16string& appdata, const ProfileSize& size, int variant) {
  const std::u16string account = platform::GetCurrentUserName();
  ASSERT_TRUE(legacyprofile::WriteSampleProfile(appdata, account));
  const legacyprofile::LegacyLayout layout(appdata);
  const std::u16string default_user = layout.DefaultUserFolder(account);
  const std::u16string folders[] = {layout.UserDataFolder(), default_user, layout.SignedInUserFolder(u"alice")};
  const auto now = static_cast<int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  uint32_t seed = static_cast<uint32_t>(variant * 10 + 1);
  for (const auto& folder : folders) {
    // Within 19 days: the conversion keeps 20, so no visit crosses the limit
    // while the test runs.
    ASSERT_TRUE(legacyprofile::WriteGeneratedHistory(
        folder, {size.visits - variant * 7, now, 19 * 86400, seed, "u" + std::to_string(seed)}));
    ++seed;
  }
  auto bookmarks = legacyprofile::GenerateLegacyBookmarks(static_cast<size_t>(size.bookmarks - variant * 3));
  for (auto& b : bookmarks) b.name += u" v" + text::FromUtf8(std::to_string(variant));
  ASSERT_TRUE(legacyprofile::WriteLegacyBookmarks(default_user, bookmarks));

  const auto logins = legacyprofile::GenerateLogins(size.logins, "v" + std::to_string(variant));
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(default_user, logins));

  std::vector<legacyprofile::LegacyDownload> downloads;
  for (int64_t i = 0; i < size.downloads; ++i) {
    const std::u16string n = text::FromUtf8(std::to_string(i) + "v" + std::to_string(variant));
    legacyprofile::LegacyDownload d;
    d.id = u"{download-" + n + u"}";
    d.file_path = u"C:\\Downloads";
    d.file_name = u"file" + n + u".bin";
    d.referer = u"Referer: https://host" + text::FromUtf8(std::to_string(i % 500)) + u".example/page";
    d.total_size = 2 * i;
    d.down_size = i % 3 == 0 ? i : 2 * i;
    // Downloads are told apart by their start time.
    d.add_time = 1500000000 + i * 2 + variant;
    d.last_start_time = d.add_time + 1;
    d.srvfile = u"https://host" + text::FromUtf8(std::to_string(i % 500)) + u".example/file" + n;
    downloads.push_back(std::move(d));
  }
  ASSERT_TRUE(legacyprofile::WriteDownloads(layout.SystemFolder(), account, downloads));

  // Ad-block entries, extension order, open tabs and top sites of this
  // variant.
  const std::u16string v = text::FromUtf8(std::to_string(variant));
  for (const auto& folder : folders) {
    std::vector<std::u16string> patterns;
    for (int i = 0; i < 200; ++i) patterns.push_back(u"ads" + text::FromUtf8(std::to_string(i)) + u"-v" + v + u".example");
    ASSERT_TRUE(legacyprofile::WriteAdBlockJson(folder, patterns));
  }
  std::vector<std::u16string> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(u"ext" + text::FromUtf8(std::to_string(i)) + u"v" + v);
  ASSERT_TRUE(legacyprofile::WritePluginBarSequence(layout.ExtensionDataFolder(), ids));
  std::vector<legacyprofile::LegacyTab> tabs;
  for (int i = 0; i < 30; ++i) {
    const std::u16string n = text::FromUtf8(std::to_string(i));
    tabs.push_back({u"tab" + n, i, u"https://tab" + n + u".example/v" + v, u"Tab " + n + u" v" + v, now - i});
  }
  ASSERT_TRUE(legacyprofile::WriteCurrentTabs(tabs));
  std::vector<legacyprofile::LegacyTile> tiles;
  for (int i = 0; i < 12; ++i) {
    const std::u16string n = text::FromUtf8(std::to_string(i));
    tiles.push_back({u"Tile " + n + u" v" + v, u"https://tile" + n + u".example/v" + v, u""});
  }
  for (const auto& folder : folders) {
    ASSERT_TRUE(legacyprofile::WriteTopSites(fs::path(text::ToUtf8(folder)).filename().u16string(), tiles));
  }
}

// ---------------------------------------------------------------------------

class ConvertAllKillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new qvtest::TempEnvironment();
    root_ = env_->root();
    snapshots_ = root_.string() + "-snapshots";
    fs::create_directories(snapshots_);
    const ProfileSize size = KillTestSize();
    const std::u16string appdata = env_->AppData();

    // An earlier profile, converted; then the current profile written over
    // its legacy files.
    WriteHeavyProfile(appdata, size, 1);
    if (::testing::Test::HasFatalFailure()) return;
    ConvertAll run(root_.string());
    ASSERT_TRUE(run.Complete());
    WriteHeavyProfile(appdata, size, 2);
    if (::testing::Test::HasFatalFailure()) return;
    CopyFolder(root_, snapshots_ / "earlier");

    // The current profile alone.
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    WriteHeavyProfile(env_->AppData(), size, 2);
    if (::testing::Test::HasFatalFailure()) return;
    CopyFolder(root_, snapshots_ / "fresh");
  }

  static void TearDownTestSuite() {
    EndCopiers(root_.string());
    std::error_code ec;
    fs::remove_all(snapshots_, ec);
    delete env_;
    env_ = nullptr;
  }

  void RunKills(const std::string& start) {
    ASSERT_FALSE(HasFatalFailure());
    const fs::path snapshot = snapshots_ / start;
    ConvertAll run(root_.string());

    // The old content, and the new from a complete run (timed).
    Restore(snapshot, root_);
    const Stores old_stores = ReadStores(StoreRoot(root_));
    Restore(snapshot, root_);
    const auto begin = Clock::now();
    ASSERT_TRUE(run.Complete());
    const auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin);
    const Stores new_stores = ReadStores(StoreRoot(root_));
    ASSERT_FALSE(new_stores.empty());
    for (const auto& [name, state] : new_stores) ASSERT_FALSE(state.digest.empty()) << name << " unreadable";
    // Every kind of store is among them: a conversion that wrote nothing
    // would pass every check below unnoticed.
    for (const char* kind : {"/histroy/history.db", "/bookmark/bookmark.db", "/form/form.db", "/download/download.db",
                             "/last_tabs.db", "/abnormal_tab.db", "/new_tab.db", "/ad_block.db", "/extension.db",
                             "/user_setting.db#preferences", "/custom_setting.db#account",
                             "/chrome_profile/extensions"}) {
      EXPECT_TRUE(std::any_of(new_stores.begin(), new_stores.end(),
                              [&](const auto& store) { return store.first.find(kind) != std::string::npos; }))
          << "a complete run wrote no " << kind;
    }

    const auto defaults = InstalledDefaults(snapshots_);
    const int64_t rounds = EnvNumber("QV_KILL_ROUNDS", 50);
    const auto seed = static_cast<unsigned>(EnvNumber("QV_KILL_SEED", static_cast<int64_t>(std::random_device{}())));
    std::cout << "[ kill     ] " << start << ": " << new_stores.size() << " stores, a complete run takes "
              << full_run.count() / 1000 << " ms; seed " << seed << " (QV_KILL_SEED replays it)\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> delay_us(0, full_run.count());

    // Rounds whose kill fell among the writes: some store already new,
    // another still old.
    int mid_run = 0;
    for (int64_t round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      Restore(snapshot, root_);
      const std::chrono::microseconds delay(delay_us(random));
      run.Killed(delay);

      const Stores now = ReadStores(StoreRoot(root_));
      std::vector<std::string> names;
      for (const auto* set : {&old_stores, &new_stores, &now}) {
        for (const auto& [name, state] : *set) names.push_back(name);
      }
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      bool any_new = false;
      bool any_old = false;
      for (const auto& name : names) {
        if (IsStagingFile(name)) continue;
        const auto is = Describe(now, name);
        const size_t hash = name.find('#');
        const bool as_defaults = hash != std::string::npos && old_stores.count(name) == 0 &&
                                 defaults.count(name.substr(hash + 1)) != 0 &&
                                 is == Digest(defaults.at(name.substr(hash + 1)));
        const bool as_old = is == Describe(old_stores, name) || as_defaults;
        const bool as_new = is == Describe(new_stores, name);
        EXPECT_TRUE(as_old || as_new) << name << " after a kill at " << delay.count() << " us is " << is
                                      << ", neither the old " << Describe(old_stores, name) << " nor the new "
                                      << Describe(new_stores, name) << FirstDifference(now, new_stores, name);
        if (as_new && !as_old) any_new = true;
        if (as_old && !as_new) any_old = true;
      }
      if (any_new && any_old) ++mid_run;

      // The next run completes every store.
      ASSERT_TRUE(run.Complete());
      const Stores after = ReadStores(StoreRoot(root_));
      for (const auto& name : names) {
        EXPECT_EQ(Describe(after, name), Describe(new_stores, name))
            << name << ": the run after a kill at " << delay.count() << " us did not complete it"
            << FirstDifference(after, new_stores, name);
      }
      if (HasFailure()) break;
    }
    std::cout << "[ kill     ] " << start << ": " << mid_run << " of " << rounds
              << " kills fell among the writes\n";
    EXPECT_GT(mid_run, 0) << "no kill fell among the writes; the test did not exercise anything";
  }

  static qvtest::TempEnvironment* env_;
  static fs::path root_;
  static fs::path snapshots_;
};

qvtest::TempEnvironment* ConvertAllKillTest::env_ = nullptr;
fs::path ConvertAllKillTest::root_;
fs::path ConvertAllKillTest::snapshots_;

TEST_F(ConvertAllKillTest, KilledOverNothingConverted) { RunKills("fresh"); }

TEST_F(ConvertAllKillTest, KilledOverAnEarlierConversion) { RunKills("earlier"); }

}  // namespace
