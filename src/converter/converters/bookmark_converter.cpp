#include "converter/converters/bookmark_converter.h"

#include <pugixml.hpp>

#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/sync/store_password.h"
#include "converter/converters/conversion_run.h"
#include "dbaccess/db_sync_operator.h"
#include "converter/converters/legacy_text_file.h"
#include "converter/driver/debug_switch.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace {

using Bookmarks::CBookmarkNode;

constexpr char16_t kLegacyFile[] = u"bookmark_v2";
constexpr char16_t kLegacyRootTitle[] = u"\u6211\u662froot\u6807\u9898";
constexpr char16_t kStagingSuffix[] = u".migrating";
// The largest legacy file read: some ten times a very large collection.
constexpr uint64_t kMaxLegacyFileBytes = 64ull << 20;

enum class Kind { kText, kInt64, kInt32 };
struct AttributeRule {
  const char16_t* name;
  Kind kind;
};
constexpr AttributeRule kAttributes[] = {
    {u"id", Kind::kText},          {u"name", Kind::kText},        {u"parentid", Kind::kText},
    {u"url", Kind::kText},         {u"faviconurl", Kind::kText},  {u"note", Kind::kText},
    {u"type", Kind::kInt64},       {u"accesstime", Kind::kInt64}, {u"manualorder", Kind::kInt64},
    {u"addtime", Kind::kInt64},    {u"sysdefault", Kind::kInt32}, {u"accesscount", Kind::kInt32},
    {u"from", Kind::kInt32},
};

int64_t ParseNumber(const std::u16string& s) {
  int64_t v = 0;
  return text::ParseInt64(text::Trim(s), v) ? v : 0;
}

// Whether an attribute's UTF-8 name is the ASCII `rule` name, letters
// compared without regard to case. A name with any other character cannot be.
bool IsAttributeName(std::string_view name, std::u16string_view rule) {
  if (name.size() != rule.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (static_cast<char16_t>(static_cast<unsigned char>(c)) != rule[i]) return false;
  }
  return true;
}

LegacyRecord RecordOf(const pugi::xml_node& element) {
  LegacyRecord record = base::CreateStrMap();
  if (!record) return record;
  for (const pugi::xml_attribute& a : element.attributes()) {
    const std::string_view name = a.name();
    for (const auto& rule : kAttributes) {
      if (!IsAttributeName(name, rule.name)) continue;
      const std::u16string value = text::FromUtf8(a.value());
      switch (rule.kind) {
        case Kind::kText: record->PutString(rule.name, value); break;
        case Kind::kInt64: record->PutInt64(rule.name, ParseNumber(value)); break;
        case Kind::kInt32: record->PutInt(rule.name, static_cast<int32_t>(ParseNumber(value))); break;
      }
      break;
    }
  }
  return record;
}

// A rollback journal beside the store a writer left when it died belongs to
// that store: SQLite would play it back into any file put in the store's
// place. The old store is opened once, which rolls the journal back into
// it, before anything replaces it; a journal still there then (not hot, or
// a store that no longer opens) is removed. The old store stays whole at
// every step.
void SettleStoreJournal(const std::u16string& store) {
  const std::u16string journal = store + u"-journal";
  if (!platform::FileExists(journal)) return;
  if (platform::FileExists(store)) {
    vuzurur::DBSyncOperatorPtr db = vuzurur::CreateDBSyncOperator();
    int32_t tables = 0;
    if (db && db->Open(store, Sync::BookmarkStorePassword(), 0)) {
      db->ExecuteInt(u"SELECT count(*) FROM sqlite_master;", tables);
      db->Close();
    }
  }
  if (platform::FileExists(journal)) platform::DeleteFile(journal);
}

// Stores that a conversion of this run has put in place: a later
// conversion of the same run (another legacy folder of the same user) adds
// to them instead of replacing them.
std::mutex g_written_mutex;
std::set<std::pair<uint64_t, std::u16string>> g_written;  // (run, store); guarded by g_written_mutex

bool WrittenInThisRun(const std::u16string& store) {
  std::lock_guard<std::mutex> lock(g_written_mutex);
  return g_written.count({CurrentConversionRun(), text::ToLower(store)}) != 0;
}

void NoteWrittenInThisRun(const std::u16string& store) {
  std::lock_guard<std::mutex> lock(g_written_mutex);
  g_written.insert({CurrentConversionRun(), text::ToLower(store)});
}

}  // namespace

CBookmarkConverter::CBookmarkConverter() = default;
CBookmarkConverter::~CBookmarkConverter() = default;

std::u16string CBookmarkConverter::StagingPathFor(const std::u16string& store_path) {
  return store_path + kStagingSuffix;
}

int CBookmarkConverter::parse(const std::u16string& source, const std::u16string& user) {
  if (!text::EqualsNoCase(user, u"default")) return 0;
  legacy_path_ = source + u"\\" + kLegacyFile;
  if (!platform::FileExists(legacy_path_)) return 0;
  // The parsed document takes several times the file's size: a file far
  // beyond any real bookmark collection (and beyond what the model keeps)
  // is refused before it is read.
  if (const auto size = platform::FileSize(legacy_path_); size && *size > kMaxLegacyFileBytes) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"CBookmarkConverter: %s is %s bytes, more than the %s read; nothing converted\r\n", legacy_path_,
                  text::FromAscii(std::to_string(*size)), text::FromAscii(std::to_string(kMaxLegacyFileBytes)));
    return 0;
  }
  // The file as UTF-8, parsed where it lies: the document's texts point into it.
  std::optional<std::string> utf8 = ReadLegacyUtf8File(legacy_path_);
  if (!utf8) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CBookmarkConverter: %s cannot be read\r\n", legacy_path_);
    return 0;
  }
  // The parser takes a zero byte for the end of the text: a stray one would
  // cut the document there. It damages only the text it stands in.
  size_t zeros = 0;
  for (char& c : *utf8) {
    if (c == '\0') {
      c = '?';
      ++zeros;
    }
  }
  if (zeros > 0) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CBookmarkConverter: %s holds %d zero bytes, read as \"?\"\r\n",
                  legacy_path_, static_cast<int>(zeros));
  }
  pugi::xml_document doc;
  if (const pugi::xml_parse_result parsed =
          doc.load_buffer_inplace(utf8->data(), utf8->size(), pugi::parse_default, pugi::encoding_utf8);
      !parsed) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CBookmarkConverter: %s is no XML document (%s at %d)\r\n",
                  legacy_path_, text::FromUtf8(parsed.description()), static_cast<int>(parsed.offset));
    return 0;
  }
  records_.clear();
  document_order_.clear();
  // Pre-order walk without recursion: an item, then its sub-items (its own
  // child elements, or those of a "children" element, which is looked
  // through), then its next sibling.
  std::vector<pugi::xml_node> pending;
  for (pugi::xml_node n = doc.document_element().last_child(); n; n = n.previous_sibling()) {
    if (n.type() == pugi::node_element) pending.push_back(n);
  }
  while (!pending.empty()) {
    const pugi::xml_node element = pending.back();
    pending.pop_back();
    for (pugi::xml_node n = element.last_child(); n; n = n.previous_sibling()) {
      if (n.type() == pugi::node_element) pending.push_back(n);
    }
    if (std::string_view(element.name()) == "children") continue;
    const pugi::xml_attribute first = element.first_attribute();
    if (!first) continue;  // no key: nothing to record, its sub-items still count
    LegacyRecord record = RecordOf(element);
    if (!record) continue;
    const std::u16string key = text::FromUtf8(first.value());
    records_.insert_or_assign(key, std::move(record));
    document_order_.push_back(key);
  }
  return 1;
}

std::unique_ptr<CBookmarkNode> CBookmarkConverter::BuildLegacyTree(const Bookmarks::NodeIdAssigner& assign_id,
                                                                   int64_t now, size_t* dropped) const {
  size_t left_out = 0;
  auto root = std::make_unique<CBookmarkNode>(std::u16string());
  root->set_title(kLegacyRootTitle);
  std::unordered_map<std::u16string, CBookmarkNode*> by_id;
  std::unordered_set<std::u16string> done;
  for (const std::u16string& key : document_order_) {
    const auto it = records_.find(key);
    if (it == records_.end() || !done.insert(key).second) continue;
    const LegacyRecord& r = it->second;
    std::u16string url = r->GetString(u"url");
    if (text::EqualsNoCase(url, u"(null)")) url.clear();
    auto node = std::make_unique<CBookmarkNode>(url);
    node->set_title(r->GetString(u"name"));
    const int64_t added = r->GetInt64(u"addtime");
    node->set_date_added(added != 0 ? added : now);
    if (assign_id) assign_id(*node);

    const std::u16string parent_id = r->GetString(u"parentid");
    CBookmarkNode* parent = root.get();
    if (!parent_id.empty()) {
      const auto p = by_id.find(parent_id);
      if (p == by_id.end()) {  // parent not met before: dropped
        ++left_out;
        continue;
      }
      parent = p->second;
    }
    // A bookmark cannot hold items; those naming one as parent are dropped.
    if (!parent->is_folder()) {
      ++left_out;
      continue;
    }
    by_id[r->GetString(u"id")] = parent->Append(std::move(node));
  }
  if (dropped) *dropped = left_out;
  return root;
}

int CBookmarkConverter::convert(const std::u16string& /*source*/, const std::u16string& user) {
  int result = 1;
  counts_ = ConversionCounts{};
  counts_.read = static_cast<int64_t>(records_.size());
  if (!records_.empty()) {
    result = 0;
    int64_t user_id = 0;
    if (!text::ParseInt64(user, user_id)) user_id = 0;
    const std::u16string store = user_id == 0 ? Bookmarks::BookmarkStorePath(0) : std::u16string();
    if (!store.empty()) {
      const std::u16string staging = StagingPathFor(store);
      // Refused once the run's time is up: nothing is built then.
      const bool registered = RegisterStagingFile(staging);
      if (registered) DeleteStoreFiles(staging);  // what an interrupted run left
      // Another legacy folder of this user converted earlier in this run:
      // its bookmarks stay and these join them.
      const bool add_to_store =
          FollowsConversionOfSameStore() && WrittenInThisRun(store) && platform::FileExists(store);
      // Each step first asks whether the run's time ran out meanwhile.
      const auto in_time = [] { return !StagingClosed(); };
      bool built = registered && (!add_to_store || platform::CopyFileTo(store, staging, true)) && in_time();
      size_t dropped = 0;
      size_t refused = 0;
      if (built) {
        built = false;
        Bookmarks::CBookmarkModel model;
        if (model.InitWithStore(0, staging) && model.Load() && in_time()) {
          // The merge gives every node it adds a fresh id of the store, so the
          // detached tree needs none.
          auto tree = BuildLegacyTree(nullptr, platform::NowUnixSeconds(), &dropped);
          // The records are in the tree now; their memory goes before the
          // model and the store's writes grow.
          records_.clear();
          std::vector<std::u16string>().swap(document_order_);
          // The store's writes run when the outer extensive change ends,
          // after the legacy tree has given its memory back.
          model.BeginExtensiveChanges();
          model.ImportNodes(tree.get(), std::u16string());
          refused = model.last_import_refused();
          tree.reset();
          model.EndExtensiveChanges();
          // False when any row did not reach the file (a full disk, say):
          // such a store never replaces the old one.
          built = model.Close() && in_time();
        }
      }
      // The process-wide model must not keep the old store open while it is
      // replaced; a later use loads the new one.
      Bookmarks::ReleaseBookmarkModel();
      if (built) SettleStoreJournal(store);
      if (built && in_time() && platform::RenameReplacing(staging, store)) {
        NoteWrittenInThisRun(store);
        Bookmarks::MarkBookmarkMigrationDone();
        result = 1;
        counts_.skipped = static_cast<int64_t>(dropped + refused);
        counts_.written = counts_.read - counts_.skipped;
        driver::LogAs(driver::kLevelProgress, driver::kLogTag, u"CBookmarkConverter: %d items converted\r\n",
                      static_cast<int>(counts_.written));
        if (counts_.skipped > 0) {
          driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                        u"CBookmarkConverter: %d items left out (a parent missing or not a folder, or beyond the "
                        u"bookmark model's limits)\r\n",
                        static_cast<int>(counts_.skipped));
        }
      } else {
        counts_.failed = counts_.read;
        driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                      StagingClosed() ? u"CBookmarkConverter: new store not finished in time, old store kept\r\n"
                                      : u"CBookmarkConverter: new store not built or not put in place (a write "
                                        u"failed), old store kept\r\n");
      }
      if (registered) {
        DeleteStoreFiles(staging);
        UnregisterStagingFile(staging);
      }
    }
  }
  records_.clear();
  document_order_.clear();
  return result;
}
