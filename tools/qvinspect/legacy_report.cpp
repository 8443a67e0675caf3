/*
 * Counts what a legacy profile holds and checks those counts against the stores the conversion
 * writes. Both entry points start from the conversion driver's own plan and use the converters'
 * own readers, so a record counts here as it does in a conversion. ReadLegacyProfile reports
 * folder by folder, while Reconcile gathers folders into one line per store and compares what
 * should have arrived with the rows found. The two share LeftOut lists, where each reason is a
 * text with a count; a line's expected rows are its legacy records less the sum of that list.
 * EnsureComponents has to run before any reader. The print and JSON functions work only on
 * finished results and open no file.
 */
#include "legacy_report.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "base/data_manager.h"
#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/model/bookmark_node.h"
#include "converter/converters/ad_block_converter.h"
#include "converter/converters/bookmark_converter.h"
#include "converter/converters/extension_sequence_converter.h"
#include "converter/converters/form_store.h"
#include "converter/converters/history_converter.h"
#include "converter/converters/legacy_records.h"
#include "converter/converters/preference_file.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/conversion_worker.h"
#include "converter/driver/convert_all.h"
#include "converter/driver/entry.h"
#include "converter/records/record_file.h"
#include "history/data_adapter.h"
#include "inspector.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace inspect {
namespace {

using text::ToUtf8;

// These texts are keys as well as wording: AddLeftOut adds up counts whose text is equal,
// Reconcile finds the window entry by kOutsideWindow, and the JSON uses them as member names. Two
// reasons given the same text would become one count.
constexpr char kOutsideWindow[] = "outside the 20-day window";
constexpr char kReplacedById[] = "replaced by a later row of the same id";
constexpr char kDatedAhead[] = "dated more than a day ahead";
constexpr char kMergedVisits[] = "merged visits (same address and day)";
constexpr char kTreeBuilding[] = "parent missing or not a folder";
constexpr char kModelLimits[] = "beyond the bookmark model's limits";
constexpr char kMergedItems[] = "merged with an equal item";
constexpr char kNotDefaultUser[] = "not the default user's";
constexpr char kReadOnlyType[] = "read, never carried over";
constexpr char kSameCreateTime[] = "same creation time as a later record";
constexpr char kLoginWithoutUser[] = "saved login without a user name";
constexpr char kNotALogin[] = "neither a saved login nor a refused site";
constexpr char kBuiltInButton[] = "built-in buttons";
constexpr char kRepeatedButton[] = "repeating an earlier button";
constexpr char kRepeatedPattern[] = "repeating an earlier pattern";
constexpr char kReplacedByFolder[] = "replaced by a later folder of the same user";

// The legacy records hold string maps, which come from the component
// registry.
void EnsureComponents() {
  // Both public entry points call this, so the flag keeps a second call, also one from another
  // thread, from registering the components again.
  static std::once_flag once;
  std::call_once(once, [] { driver::RegisterComponents(); });
}

// The readers start from this and return early on a failure with only the state changed, so the
// counts then stay as the struct initialises them unless a reader resets them itself.
LegacyTypeReport TypeReport(std::u16string type, std::u16string file) {
  LegacyTypeReport r;
  r.type = std::move(type);
  r.file = std::move(file);
  return r;
}

ReconcileLine Line(std::u16string user, std::u16string type) {
  ReconcileLine line;
  line.user = std::move(user);
  line.type = std::move(type);
  return line;
}

// Callers subtract this from a line's legacy count to get what is still unaccounted for, so a
// record must be booked under one reason only; booked twice, it would lower the expected rows by
// two.
int64_t Sum(const LeftOut& left_out) {
  int64_t n = 0;
  for (const auto& [reason, count] : left_out) n += count;
  return n;
}

void AddLeftOut(LeftOut& left_out, const std::string& reason, int64_t count) {
  // Reasons that do not apply stay out of the reports altogether.
  if (count == 0) return;
  // One entry per reason, in the order the reasons first appeared: booking 3 and later 2 under the
  // same text leaves a single entry of 5.
  for (auto& [r, c] : left_out) {
    if (r == reason) {
      c += count;
      return;
    }
  }
  left_out.emplace_back(reason, count);
}

bool IsDefaultUser(const std::optional<std::u16string>& user) {
  // A folder without a usable user name is not the default user's; the name is compared without
  // regard to case.
  return user && text::EqualsNoCase(*user, u"default");
}

// Present and readable whole, as the converters' readers need it.
LegacyFileState PlainFileState(const std::u16string& path) {
  // kParses is provisional here: it says only that the whole file could be read, and the bytes are
  // thrown away. Callers go on to the real reader and lower the state when that one fails.
  if (!platform::FileExists(path)) return LegacyFileState::kAbsent;
  if (!platform::ReadWholeFile(path)) return LegacyFileState::kUnreadable;
  return LegacyFileState::kParses;
}

// `now` (when given) gets the time the window was measured from.
LegacyTypeReport ReadHistory(const std::u16string& folder, const std::u16string& user, int64_t* now = nullptr) {
  LegacyTypeReport r = TypeReport(u"history", u"history.db");
  r.state = PlainFileState(folder + u"\\history.db");
  if (r.state != LegacyFileState::kParses) return r;
  CHistoryConverter converter;
  // A result of 0 is the converter's failure. `now` is left untouched on this path, so callers
  // must look at the state before they use it.
  if (converter.parse(folder, user) == 0) {
    r.state = LegacyFileState::kDoesNotParse;
    return r;
  }
  r.records = converter.counts() ? converter.counts()->read : 0;
  if (now) *now = converter.window_now();
  r.inside_window = converter.kept_visit_count();
  // Everything not kept counts as outside here, also visits dropped for other reasons. Those are
  // taken off again below so that the reasons add up: with 100 read, 90 kept, 3 replaced and 2
  // dated ahead, outside_window is 10 and the list reads 5, 3 and 2.
  r.outside_window = r.records - r.inside_window;
  const int64_t replaced = converter.replaced_visit_count();
  const int64_t ahead = converter.future_visit_count();
  AddLeftOut(r.left_out, kOutsideWindow, r.outside_window - replaced - ahead);
  AddLeftOut(r.left_out, kReplacedById, replaced);
  AddLeftOut(r.left_out, kDatedAhead, ahead);
  return r;
}

// The bookmark records and the detached tree the conversion would import
// (null when the folder's records are not converted).
struct LegacyBookmarks {
  LegacyTypeReport report;
  // Owned by the caller and independent of the converter, which is gone by the time ReadBookmarks
  // returns.
  std::unique_ptr<Bookmarks::CBookmarkNode> tree;
};

LegacyBookmarks ReadBookmarks(const std::u16string& folder, const std::optional<std::u16string>& user) {
  LegacyBookmarks b{TypeReport(u"bookmark", u"bookmark_v2"), nullptr};
  LegacyTypeReport& r = b.report;
  r.state = PlainFileState(folder + u"\\bookmark_v2");
  if (r.state != LegacyFileState::kParses) return b;
  CBookmarkConverter converter;
  // The file of any user is read as the default user's, to count it; only
  // the default user's records are converted.
  if (converter.parse(folder, u"default") == 0) {
    r.state = LegacyFileState::kDoesNotParse;
    return b;
  }
  r.records = static_cast<int64_t>(converter.record_count());
  // For another user the whole count is booked as left out and no tree is built: 40 records give
  // 40 left out and nothing to merge.
  if (!IsDefaultUser(user)) {
    AddLeftOut(r.left_out, kNotDefaultUser, r.records);
    return b;
  }
  size_t dropped = 0;
  // Records dropped while the tree is built never reach BookmarkMergeCount, so they are booked
  // here. Losses to merging and to the model's limits depend on what the store already holds, and
  // Reconcile books those later.
  b.tree = converter.BuildLegacyTree(nullptr, platform::NowUnixSeconds(), &dropped);
  AddLeftOut(r.left_out, kTreeBuilding, static_cast<int64_t>(dropped));
  return b;
}

// An enciphered record file ("autofill_v2", "AutoLogin_v2", "Download_v2").
// `counted` (when given) gets the records to count what the conversion
// leaves out of them.
LegacyTypeReport ReadRecordFile(const std::u16string& folder, const char16_t* type, const char16_t* file,
                                RecordChecks checks,
                                const std::function<void(const LegacyRecordMap&, LeftOut&)>& counted = nullptr) {
  LegacyTypeReport r = TypeReport(type, file);
  const std::u16string path = folder + u"\\" + file;
  r.state = PlainFileState(path);
  if (r.state != LegacyFileState::kParses) return r;
  std::u16string document;
  // Two steps, two states: a file that cannot be read through the cipher is unreadable, while a
  // text that comes out but does not parse as records is reported as not deciphering.
  if (!ReadEncryptedRecordFile(path, document)) {
    r.state = LegacyFileState::kUnreadable;
    return r;
  }
  LegacyRecordMap records;
  if (!ParseRecordDocument(document, records, checks)) {
    r.state = LegacyFileState::kNoDecipher;
    return r;
  }
  // Only the number leaves this function: the records hold what the user
  // typed, passwords and cookies.
  r.records = static_cast<int64_t>(records.size());
  // Runs only after a complete parse, while the records are still alive; the callback must not
  // keep pointers into them, as they are destroyed on return.
  if (counted) counted(records, r.left_out);
  return r;
}

// What the saved-login conversion leaves out, by its rules: of records with
// one creation time only the one whose key sorts last is taken; a saved
// login without a user name, and a record that is neither a saved login nor
// a refused site, give no row. Only whether a value is empty is looked at.
void CountLoginsLeftOut(const LegacyRecordMap& records, LeftOut& left_out) {
  // The pointers are borrowed from `records`, which outlives this map. A later record with the
  // same time overwrites the earlier one: times 10, 10, 10, 20 and 30 leave three entries, and two
  // records are booked as sharing a creation time.
  std::map<int64_t, base::IQVStrMap*> by_time;
  for (const auto& [key, record] : records) by_time.insert_or_assign(record->GetInt64(u"CreateTime"), record.get());
  AddLeftOut(left_out, kSameCreateTime, static_cast<int64_t>(records.size() - by_time.size()));
  int64_t no_user = 0, other = 0;
  // Only the survivors are examined, so a record already booked for its creation time is not
  // booked a second time for lacking a user name.
  for (const auto& [time, record] : by_time) {
    const std::u16string kind = record->GetString(u"BlackListedByUser");
    // "0" marks a saved login and "1" a refused site; any other value, an empty one included,
    // counts as neither.
    if (text::EqualsNoCase(kind, u"0")) {
      if (record->GetString(u"UserValue").empty()) ++no_user;
    } else if (!text::EqualsNoCase(kind, u"1")) {
      ++other;
    }
  }
  AddLeftOut(left_out, kLoginWithoutUser, no_user);
  AddLeftOut(left_out, kNotALogin, other);
}

LegacyTypeReport ReadAutoLogin(const std::u16string& folder) {
  // Reconcile calls this same function, so the folder report and the reconciliation apply the same
  // checks and leave-out rules.
  return ReadRecordFile(folder, u"autologin", u"AutoLogin_v2", RecordChecks::kSkipUnusable, CountLoginsLeftOut);
}

LegacyTypeReport ReadPreferences(const std::u16string& folder, const char16_t* type, const char16_t* file) {
  LegacyTypeReport r = TypeReport(type, file);
  const std::u16string path = folder + u"\\" + file;
  r.state = PlainFileState(path);
  if (r.state != LegacyFileState::kParses) return r;
  // The file is opened a second time here, so it can still turn out unreadable although
  // PlainFileState has just read it.
  const auto bytes = ReadPlainFile(path);
  PreferenceMap map;
  if (!bytes) {
    r.state = LegacyFileState::kUnreadable;
  } else if (!ParsePreferenceDocument(*bytes, map)) {
    r.state = LegacyFileState::kDoesNotParse;
  } else {
    r.records = static_cast<int64_t>(map.size());
  }
  return r;
}

LegacyTypeReport ReadAdBlock(const std::u16string& folder, const std::u16string& user) {
  LegacyTypeReport r = TypeReport(u"adblock", u"adblock.json");
  r.state = PlainFileState(folder + u"\\adblock.json");
  if (r.state != LegacyFileState::kParses) return r;
  int64_t distinct = 0;
  // The total is written straight into r.records, which is why both failure paths below set it
  // back to 0: a file that does not convert must not show a count.
  if (!CAdBlockConverter::CountLegacyEntries(folder, r.records, distinct)) {
    r.records = 0;
    r.state = LegacyFileState::kUnreadable;
    return r;
  }
  CAdBlockConverter converter;
  // Counting alone is not enough: the converter itself must accept the file too, otherwise none of
  // its entries would reach the store.
  if (converter.parse(folder, user) == 0) {
    r.records = 0;
    r.state = LegacyFileState::kDoesNotParse;
    return r;
  }
  // Of 12 entries with 9 distinct patterns, 3 are booked as repeats and 9 rows are expected.
  AddLeftOut(r.left_out, kRepeatedPattern, r.records - distinct);
  return r;
}

LegacyTypeReport ReadButtonOrder(const std::u16string& folder) {
  LegacyTypeReport r = TypeReport(u"esq", u"pluginbarseq.json");
  r.state = PlainFileState(folder + u"\\pluginbarseq.json");
  if (r.state != LegacyFileState::kParses) return r;
  std::vector<std::u16string> kept;
  int64_t built_in = 0;
  if (!CExtensionSequenceConverter::ReadLegacyButtons(folder, kept, built_in)) {
    r.state = LegacyFileState::kDoesNotParse;
    return r;
  }
  // `kept` still holds repeats, and built-in buttons are only counted. With 2 built-in buttons and
  // A, B, A kept, there are 5 records: 2 built-in, 1 repeated, and 2 left for the store.
  r.records = static_cast<int64_t>(kept.size()) + built_in;
  const std::set<std::u16string> distinct(kept.begin(), kept.end());
  AddLeftOut(r.left_out, kBuiltInButton, built_in);
  AddLeftOut(r.left_out, kRepeatedButton, static_cast<int64_t>(kept.size() - distinct.size()));
  return r;
}

// The system folder, the extension-data folder, then the user folders, each
// once, in the order convertall starts their conversions.
std::vector<std::u16string> LegacyFolders(const driver::ConvertAllPlan& plan) {
  std::vector<std::u16string> folders;
  for (const auto& c : plan.conversions) {
    // A folder appears in the plan once for each conversion it feeds. The linear search drops the
    // repeats and keeps the plan's order, which a sorted set would lose.
    if (std::find(folders.begin(), folders.end(), c.source) == folders.end()) folders.push_back(c.source);
  }
  return folders;
}

// The bookmark model's merge of a detached tree into a store, counted on a
// shadow of the store's tree: which items join an equal one, and which the
// model's limits (children per folder, depth, an empty address, a title
// that normalises onto an existing folder's) leave out with their subtree.
class BookmarkMergeCount {
 public:
  // May be called several times: root_ keeps what earlier trees put in, so a later folder's items
  // can join them or run into limits they have used up. The order of calls therefore affects the
  // counts. The tree's own root is neither merged nor counted.
  void Merge(const Bookmarks::CBookmarkNode& tree) {
    for (const auto& child : tree.children()) MergeNode(*child, root_);
  }
  int64_t merged() const { return merged_; }
  int64_t refused() const { return refused_; }

 private:
  // `children` counts folders and addresses together, since the limit on children applies to their
  // sum.
  struct Folder {
    size_t depth = 1;  // the root's own
    size_t children = 0;
    std::map<std::u16string, std::unique_ptr<Folder>> folders;  // by stored title
    std::set<std::u16string> urls;
  };

  static int64_t SubtreeSize(const Bookmarks::CBookmarkNode& node) {
    // Counts the node itself, so refusing a folder with three bookmarks in it books four records.
    int64_t n = 1;
    for (const auto& child : node.children()) n += SubtreeSize(*child);
    return n;
  }
  static bool CanInsert(const Folder& parent) {
    // A folder already at kMaxDepth takes no children; the depth tested is the parent's, not the
    // new item's.
    return parent.children < Bookmarks::kMaxChildren && parent.depth < Bookmarks::kMaxDepth;
  }

  void MergeNode(const Bookmarks::CBookmarkNode& source, Folder& target) {
    if (source.is_folder()) {
      Folder* folder = nullptr;
      // The title is looked up as it stands, before normalising. A match joins the existing folder
      // without a limit check, because nothing is added to `target`.
      if (auto it = target.folders.find(source.title()); it != target.folders.end()) {
        folder = it->second.get();
        ++merged_;
      } else {
        const std::u16string stored = Bookmarks::CBookmarkNode::NormalizeTitle(source.title());
        // The raw title was not found, so a hit on the normalised one means a different title
        // falls onto an existing folder. That is refused, not merged, and the whole subtree is
        // counted at once because the recursion stops here.
        if (!CanInsert(target) || target.folders.count(stored)) {
          refused_ += SubtreeSize(source);
          return;
        }
        auto added = std::make_unique<Folder>();
        added->depth = target.depth + 1;
        folder = added.get();
        target.folders.emplace(stored, std::move(added));
        ++target.children;
      }
      // Children of a merged folder are judged one by one against the existing folder; merged_
      // took only the folder itself.
      for (const auto& child : source.children()) MergeNode(*child, *folder);
      return;
    }
    // The order of these tests decides the reason: an item without an address is refused first,
    // and an address already present counts as merged even when the folder is full.
    if (source.url().empty()) {
      ++refused_;
    } else if (target.urls.count(source.url())) {
      ++merged_;
    } else if (!CanInsert(target)) {
      ++refused_;
    } else {
      target.urls.insert(source.url());
      ++target.children;
    }
  }

  Folder root_;
  int64_t merged_ = 0;
  int64_t refused_ = 0;
};

std::string U8(const std::u16string& s) { return ToUtf8(s); }

nlohmann::json LeftOutJson(const LeftOut& left_out) {
  // The object holds its members sorted by name, so the order here can differ from the printed
  // list.
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [reason, count] : left_out) j[reason] = count;
  return j;
}

void PrintLeftOut(std::ostream& out, const LeftOut& left_out) {
  for (const auto& [reason, count] : left_out) out << "      left out: " << count << " " << reason << "\n";
}

// Id 0 is the default user's store; other stores are labelled with their number, because several
// user names may map to one id.
std::u16string UserLabel(uint64_t id) { return id == 0 ? u"default" : text::FromAscii(std::to_string(id)); }

}  // namespace

const char* LegacyFileStateName(LegacyFileState state) {
  // These words also go into the JSON as "state", so changing one changes that output too. There
  // is no default case; a value outside the enum falls through to "?".
  switch (state) {
    case LegacyFileState::kAbsent: return "absent";
    case LegacyFileState::kUnreadable: return "unreadable";
    case LegacyFileState::kNoDecipher: return "does not decipher";
    case LegacyFileState::kDoesNotParse: return "does not parse";
    case LegacyFileState::kParses: return "parses";
  }
  return "?";
}

LegacyReport ReadLegacyProfile(const std::u16string& appdata) {
  EnsureComponents();
  LegacyReport report;
  report.appdata = appdata;
  // The plan lists the conversions to be made; here it serves only to find the folders.
  const driver::ConvertAllPlan plan = driver::PlanConvertAll(appdata);
  const std::u16string system_folder = appdata + u"\\qovaro\\browser\\SysData";
  const std::u16string extension_folder = system_folder + u"\\ExtApp";
  for (const auto& folder : LegacyFolders(plan)) {
    LegacyFolderReport f;
    f.path = folder;
    // Compared character by character, so these two paths must be spelled exactly as the plan
    // spells its sources. A mismatch would send the folder to the user branch below.
    if (folder == system_folder) {
      f.user = u"";  // machine-wide data
      f.types.push_back(ReadRecordFile(folder, u"download", u"Download_v2", RecordChecks::kSkipUnusable));
      f.types.push_back(ReadPreferences(folder, u"userpref", u"userpref_v2"));
      f.types.push_back(ReadPreferences(folder, u"browserpref", u"browserpref_v2"));
    } else if (folder == extension_folder) {
      f.user = driver::ResolveUser(folder, u"");
      f.types.push_back(ReadButtonOrder(folder));
    } else {
      f.user = driver::ResolveUser(folder, u"");
      // Without a usable name no file is read, but the folder is still listed, so the report shows
      // that it was skipped.
      if (f.user) {
        f.types.push_back(ReadHistory(folder, *f.user));
        // Only the counts are wanted here; the tree is dropped at once.
        f.types.push_back(ReadBookmarks(folder, f.user).report);
        LegacyTypeReport autofill = ReadRecordFile(folder, u"autofill", u"autofill_v2", RecordChecks::kNone);
        AddLeftOut(autofill.left_out, kReadOnlyType, autofill.records);
        f.types.push_back(std::move(autofill));
        f.types.push_back(ReadAutoLogin(folder));
        f.types.push_back(ReadAdBlock(folder, *f.user));
      }
    }
    report.folders.push_back(std::move(f));
  }
  return report;
}

void PrintLegacyReport(std::ostream& out, const LegacyReport& report) {
  out << "legacy profile: " << U8(report.appdata) << "\\qovaro\\browser\n";
  const std::u16string base = report.appdata + u"\\qovaro\\browser\\";
  for (const auto& f : report.folders) {
    // Folders are shown relative to the browser folder; one that lies elsewhere is shown with its
    // full path.
    const std::u16string relative = f.path.starts_with(base) ? f.path.substr(base.size()) : f.path;
    out << "\n" << U8(relative) << "  ";
    // Three cases to keep apart: no value means the name is unusable, an empty one is the
    // machine-wide user, and anything else is a name.
    if (!f.user)
      out << "(not a usable user name: skipped)\n";
    else if (f.user->empty())
      out << "-> user \"\"\n";
    else
      out << "-> user \"" << U8(*f.user) << "\"\n";
    for (const auto& t : f.types) {
      out << "  " << U8(t.type) << "  " << U8(t.file) << "  " << LegacyFileStateName(t.state);
      if (t.state == LegacyFileState::kParses && t.records >= 0) {
        out << "  " << t.records << (t.records == 1 ? " record" : " records");
        // A negative inside_window means the type has no window, so this part is shown for history
        // alone.
        if (t.inside_window >= 0) {
          out << " (" << t.inside_window << " inside the 20-day window, " << t.outside_window << " outside)";
        }
      }
      out << "\n";
      PrintLeftOut(out, t.left_out);
    }
  }
}

std::string LegacyReportJson(const LegacyReport& report) {
  nlohmann::json j;
  j["appdata"] = U8(report.appdata);
  j["folders"] = nlohmann::json::array();
  for (const auto& f : report.folders) {
    nlohmann::json jf;
    jf["path"] = U8(f.path);
    // Null for an unusable name and "" for machine-wide data, so a reader of the JSON can tell the
    // two apart.
    jf["user"] = f.user ? nlohmann::json(U8(*f.user)) : nlohmann::json(nullptr);
    jf["types"] = nlohmann::json::array();
    for (const auto& t : f.types) {
      nlohmann::json jt;
      jt["type"] = U8(t.type);
      jt["file"] = U8(t.file);
      jt["state"] = LegacyFileStateName(t.state);
      // Written whatever the state is, unlike in the printed report; read it together with
      // "state".
      jt["records"] = t.records;
      if (t.inside_window >= 0) {
        jt["inside_window"] = t.inside_window;
        jt["outside_window"] = t.outside_window;
      }
      jt["left_out"] = LeftOutJson(t.left_out);
      jf["types"].push_back(std::move(jt));
    }
    j["folders"].push_back(std::move(jf));
  }
  return j.dump(2);
}

bool Reconciliation::unreadable() const {
  // A negative `store` is the mark for a store that could not be read. A store file that does not
  // exist is flagged in store_absent instead.
  return std::any_of(lines.begin(), lines.end(), [](const ReconcileLine& l) { return l.store < 0; });
}

bool Reconciliation::adds_up() const {
  return std::all_of(lines.begin(), lines.end(), [](const ReconcileLine& l) { return l.adds_up(); });
}

// An unreadable store outranks a mismatch: with one of each the code is 2, not 1. With no lines at
// all it is 0.
int Reconciliation::exit_code() const { return unreadable() ? 2 : adds_up() ? 0 : 1; }

Reconciliation Reconcile(const std::u16string& appdata) {
  EnsureComponents();
  Reconciliation result;
  const driver::ConvertAllPlan plan = driver::PlanConvertAll(appdata);
  const auto groups = driver::GroupConversions(plan, platform::GetCurrentUserName());

  // History: every folder whose user maps to a store id feeds that store.
  std::map<uint64_t, ReconcileLine> history;
  // Only collected in the loop below, because the history files may have to be read more than once
  // to agree on one time.
  std::vector<std::pair<std::u16string, std::u16string>> history_sources;  // folder, user
  // Bookmarks: the default user's folders in the order their conversions
  // run, one after the other into the one store.
  ReconcileLine bookmarks = Line(u"default", u"bookmark");
  BookmarkMergeCount merge;
  bool any_bookmarks = false;
  std::vector<ReconcileLine> read_only;
  std::map<std::u16string, ReconcileLine> adblock;    // by user, lower case
  std::map<std::u16string, ReconcileLine> autologin;  // by user, lower case
  std::map<std::u16string, ReconcileLine> button_order;

  for (const auto& group : groups) {
    for (const auto& c : group) {
      // The same test as in ReadLegacyProfile: a folder without a usable user name adds to no
      // line.
      const std::optional<std::u16string> user = driver::ResolveUser(c.source, u"");
      if (!user) continue;
      if (c.type == u"history") {
        history_sources.emplace_back(c.source, *user);
      } else if (c.type == u"bookmark") {
        LegacyBookmarks b = ReadBookmarks(c.source, user);
        if (b.report.state != LegacyFileState::kParses) continue;
        any_bookmarks = true;
        // Folders of other users count as well. ReadBookmarks has booked all their records as left
        // out, so they cancel and do not raise the expected number.
        bookmarks.legacy += b.report.records;
        for (const auto& [reason, count] : b.report.left_out) AddLeftOut(bookmarks.left_out, reason, count);
        if (b.tree) merge.Merge(*b.tree);
      } else if (c.type == u"adblock" || c.type == u"autologin" || c.type == u"esq") {
        const bool logins = c.type == u"autologin";
        const bool buttons = c.type == u"esq";
        const LegacyTypeReport r = logins    ? ReadAutoLogin(c.source)
                                   : buttons ? ReadButtonOrder(c.source)
                                             : ReadAdBlock(c.source, *user);
        if (r.state != LegacyFileState::kParses) continue;
        // Each conversion of the user replaces the tables: the last folder
        // that parses is what the store holds.
        auto& by_user = logins ? autologin : buttons ? button_order : adblock;
        // Names differing only in case share one line and one store; the line shows the spelling
        // met first.
        const std::u16string key = text::ToLower(*user);
        auto it = by_user.find(key);
        if (it == by_user.end()) {
          it = by_user.emplace(key, Line(user->empty() ? u"\"\"" : *user, c.type)).first;
          it->second.store_path = BuildUserDataPath(
              logins ? kFormDbTemplate : buttons ? kExtensionDbTemplate : kAdBlockDbTemplate, *user);
        }
        ReconcileLine& line = it->second;
        // Whatever the earlier folders still had to show is booked as replaced before this folder
        // is added. A first folder of 10 records with 2 repeats leaves 8. A second of 6 with 1
        // repeat books those 8, giving 16 records, 11 left out and 5 expected, which is the second
        // folder's own share. For the first folder this books 0.
        AddLeftOut(line.left_out, kReplacedByFolder, line.legacy - Sum(line.left_out));
        line.legacy += r.records;
        for (const auto& [reason, count] : r.left_out) AddLeftOut(line.left_out, reason, count);
      } else if (c.type == u"autofill") {
        const LegacyTypeReport r = ReadRecordFile(c.source, u"autofill", u"autofill_v2", RecordChecks::kNone);
        if (r.state != LegacyFileState::kParses) continue;
        // One line per folder, not per user. All records are booked as left out, so the expected
        // number is 0, and store_path stays empty.
        ReconcileLine line = Line(user->empty() ? u"\"\"" : *user, u"autofill");
        line.legacy = r.records;
        AddLeftOut(line.left_out, kReadOnlyType, r.records);
        read_only.push_back(std::move(line));
      }
    }
  }

  // Every folder's window measured from the same second, so that one
  // boundary applies to the store they share; read again in the rare case
  // the clock ticked between two of them.
  int64_t history_now = platform::NowUnixSeconds();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt starts from nothing; otherwise a second reading would add the same records
    // again.
    history.clear();
    std::set<int64_t> nows;
    for (const auto& [source, user] : history_sources) {
      int64_t now = 0;
      const LegacyTypeReport r = ReadHistory(source, user, &now);
      if (r.state != LegacyFileState::kParses) continue;
      nows.insert(now);
      // Several user names can give one id, and their folders then add up in one line.
      const uint64_t id = CHistoryConverter::UserIdOf(user);
      ReconcileLine& line = history[id];
      line.user = UserLabel(id);
      line.type = u"history";
      line.legacy += r.records;
      for (const auto& [reason, count] : r.left_out) AddLeftOut(line.left_out, reason, count);
    }
    // If the times still differ after the last attempt, the earliest is used.
    if (!nows.empty()) history_now = *nows.begin();
    if (nows.size() <= 1) break;
  }
  // The first second of the window (a visit is kept while fewer than
  // kKeptDays + 1 whole days old).
  const int64_t window_start = history_now - (CHistoryConverter::kKeptDays + 1) * 86400 + 1;
  for (auto& [id, line] : history) {
    if (!History::CHistoryDataAdapter::Instance().GetStorePath(History::kBrowserModeNormal, id, line.store_path)) {
      line.store = -1;
    } else if (!platform::FileExists(line.store_path)) {
      line.store_absent = true;
    } else {
      // Visits of one address and day share a row; its hit count says how
      // many of the converted visits it holds.
      HistoryStoreCounts counts;
      // CountHistoryStore counts rows at or before the time given, so it gets the last second
      // outside the window, not the first one inside.
      if (!CountHistoryStore(line.store_path, window_start - 1, &counts)) {
        line.store = -1;
      } else {
        line.store = counts.rows;
        AddLeftOut(line.left_out, kMergedVisits, counts.visits - counts.rows);
        // The window moves on with the clock: visits that were inside it
        // when the conversion ran, and are in the store, but lie outside it
        // now, are not left out. A row that straddles the window's first
        // second hides on which side its earlier visits lie: as many of them
        // as the store holds beyond the count are taken to have left it.
        int64_t left_window = counts.visits_before;
        // What the list leaves out beyond the gap between records and rows. Say 100 records gave
        // 45 visits in 40 rows; now 58 are outside and 5 merged, 63 in all. With 2 visits in older
        // rows, beyond is 63 - 2 - 60 = 1. One straddling visit is taken, so 3 have left, 55 stay
        // outside, and 100 - 55 - 5 = 40 are expected.
        const int64_t beyond = Sum(line.left_out) - left_window - (line.legacy - counts.rows);
        // Capped by the straddling visits, so the adjustment cannot explain away a difference
        // larger than those rows could account for.
        if (beyond > 0) left_window += std::min(beyond, counts.visits_straddling);
        for (auto& [reason, count] : line.left_out) {
          if (reason == kOutsideWindow) count -= left_window;
        }
        line.window_note = left_window;
      }
    }
    // Must follow the correction above, which changes the left-out counts.
    line.expected = line.legacy - Sum(line.left_out);
    result.lines.push_back(std::move(line));
  }

  // Without a bookmark file that parses there is no line at all, rather than one of zeros.
  if (any_bookmarks) {
    // Booked only now, when every folder has gone through the merge, since the totals cover all of
    // them together.
    AddLeftOut(bookmarks.left_out, kModelLimits, merge.refused());
    AddLeftOut(bookmarks.left_out, kMergedItems, merge.merged());
    bookmarks.expected = bookmarks.legacy - Sum(bookmarks.left_out);
    // The path the conversion writes, built here: the model's own helper
    // would create the folder.
    std::u16string store_root;
    if (!base::GetUserStorePath(store_root)) {
      bookmarks.store = -1;
    } else {
      bookmarks.store_path = store_root + u"\\user_data\\default\\bookmark\\bookmark.db";
      int64_t rows = 0;
      if (!platform::FileExists(bookmarks.store_path)) {
        bookmarks.store_absent = true;
      } else {
        // Only whether a tree came back matters here; `rows` is read after the call has filled it
        // in.
        bookmarks.store = ReadBookmarkStore(bookmarks.store_path, store_root, &rows) ? rows : -1;
      }
    }
    result.lines.push_back(std::move(bookmarks));
  }

  // Stores of one table whose rows are the records kept.
  const auto add_table_lines = [&result](auto& lines, const std::u16string& table) {
    // Works for maps keyed by user. The lines are moved out, so the map must not be used
    // afterwards.
    for (auto& [key, line] : lines) {
      line.expected = line.legacy - Sum(line.left_out);
      if (line.store_path.empty()) {
        line.store = -1;
      } else if (!platform::FileExists(line.store_path)) {
        line.store_absent = true;
      } else {
        // A failed count gives -1, the same mark as for a missing path above.
        line.store = CountStoreRows(line.store_path, table);
      }
      result.lines.push_back(std::move(line));
    }
  };
  add_table_lines(adblock, u"SpecialItem");
  add_table_lines(button_order, u"extensionindex");

  // Kept apart from the helper above because the rows of a form store fall into two kinds that
  // have to be added up.
  for (auto& [key, line] : autologin) {
    line.expected = line.legacy - Sum(line.left_out);
    int64_t saved = 0, refused = 0;
    if (line.store_path.empty()) {
      line.store = -1;
    } else if (!platform::FileExists(line.store_path)) {
      line.store_absent = true;
    } else if (CountFormStore(line.store_path, &saved, &refused)) {
      // A saved login is one form row; a refused site one never-save row.
      line.store = saved + refused;
    } else {
      line.store = -1;
    }
    result.lines.push_back(std::move(line));
  }

  for (auto& line : read_only) {
    // Comes to 0, as everything was booked as left out; no store is looked at.
    line.expected = line.legacy - Sum(line.left_out);
    result.lines.push_back(std::move(line));
  }
  return result;
}

void PrintReconciliation(std::ostream& out, const Reconciliation& r) {
  out << "reconciliation (legacy records = left out on purpose + what the store holds)\n";
  for (const auto& l : r.lines) {
    out << "\n" << U8(l.type) << " of user " << U8(l.user) << "\n";
    out << "  legacy records: " << l.legacy << "\n";
    for (const auto& [reason, count] : l.left_out) out << "  left out: " << count << " " << reason << "\n";
    // Shown because these visits were taken off the "outside" count, which therefore differs from
    // the figure in the folder report.
    if (l.window_note > 0) {
      out << "  (" << l.window_note << " visits in the store have left the window since the conversion)\n";
    }
    out << "  expected in the store: " << l.expected << "\n";
    // Tested first, so that a type without a store is not reported as one that cannot be read.
    if (l.store_path.empty()) {
      out << "  store: none (nothing is written for this type)\n";
    } else if (l.store < 0) {
      out << "  store: cannot be read: " << U8(l.store_path) << "\n";
    } else {
      out << "  store holds: " << l.store << (l.store_absent ? " (no store)" : "") << "  " << U8(l.store_path)
          << "\n";
    }
  }
  out << "\n";
  // A second pass puts the verdicts together at the end, below the details. An unreadable store
  // gets its own message, and its difference is not looked at, since -1 is no row count.
  bool all = true;
  for (const auto& l : r.lines) {
    if (l.store < 0) {
      out << "CANNOT READ " << U8(l.type) << " of user " << U8(l.user) << ": " << U8(l.store_path) << "\n";
      all = false;
    } else if (l.difference() != 0) {
      // Positive when rows are missing: 40 expected and 37 found gives "3 fewer"; 42 found gives
      // "2 more".
      const int64_t d = l.difference();
      out << "DOES NOT ADD UP: " << U8(l.type) << " of user " << U8(l.user) << ": the store holds "
          << (d > 0 ? d : -d) << (d > 0 ? " fewer" : " more") << " than expected (" << l.store << " of "
          << l.expected << ")\n";
      all = false;
    }
  }
  if (all) out << "everything adds up\n";
}

std::string ReconciliationJson(const Reconciliation& r) {
  nlohmann::json j;
  j["adds_up"] = r.adds_up();
  j["exit_code"] = r.exit_code();
  j["lines"] = nlohmann::json::array();
  for (const auto& l : r.lines) {
    nlohmann::json jl;
    jl["user"] = U8(l.user);
    jl["type"] = U8(l.type);
    jl["legacy"] = l.legacy;
    jl["left_out"] = LeftOutJson(l.left_out);
    jl["expected"] = l.expected;
    if (l.window_note > 0) jl["left_window_since_conversion"] = l.window_note;
    jl["store_path"] = U8(l.store_path);
    jl["store"] = l.store;
    jl["store_absent"] = l.store_absent;
    // Null for an unreadable store, because a difference worked out from the mark -1 would look
    // like a real number.
    jl["difference"] = l.store < 0 ? nlohmann::json(nullptr) : nlohmann::json(l.difference());
    jl["adds_up"] = l.adds_up();
    j["lines"].push_back(std::move(jl));
  }
  return j.dump(2);
}

}  // namespace inspect
