#include "converter/converters/extension_sequence_converter.h"

#include <algorithm>

#include "base/format.h"
#include "converter/converters/directory_tree.h"
#include "converter/converters/flat_json.h"
#include "converter/converters/legacy_text_file.h"
#include "converter/converters/table_replacement.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"

namespace {

constexpr char16_t kLegacyFile[] = u"pluginbarseq.json";
constexpr char16_t kTable[] = u"extensionindex";
constexpr char16_t kCreateTable[] =
    u"CREATE TABLE [extensionindex] (            [extid] TEXT NOT NULL,            [extindex] INTEGER,"
    u"            [extarea] INTEGER,            PRIMARY            KEY([extid]));";
constexpr char16_t kInsert[] =
    u"INSERT INTO %s (extid, extindex, extarea)                                         \t\t\t\t\tVALUES "
    u"(:extid, :extindex, :extarea);";

// Buttons built into the legacy browser; the new one has its own.
constexpr std::u16string_view kBuiltInButtons[] = {u"Threadly", u"Chirpo", u"Clipcam", u"Hushkey"};

// The first five buttons sit on the bar, the rest in its overflow area.
constexpr int kButtonsOnBar = 5;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The identifiers of one legacy object: its array's items, split at commas,
// without double quotes and the blanks around them (empty items dropped).
// False when the object holds no array.
bool AppendIdentifiers(std::u16string_view piece, std::vector<std::u16string>& ids) {
  std::u16string object(piece);
  std::erase(object, u'"');
  const size_t close = object.find(u']');
  if (close == std::u16string::npos) return false;
  const std::u16string before_close = object.substr(0, close);
  const size_t open = before_close.rfind(u'[');
  if (open == std::u16string::npos) return false;
  const std::u16string_view items = std::u16string_view(before_close).substr(open + 1);
  size_t start = 0;
  while (start <= items.size()) {
    size_t comma = items.find(u',', start);
    if (comma == std::u16string_view::npos) comma = items.size();
    const std::u16string_view item = TrimBlanks(items.substr(start, comma - start));
    if (!item.empty() && std::find(std::begin(kBuiltInButtons), std::end(kBuiltInButtons), item) ==
                             std::end(kBuiltInButtons)) {
      ids.emplace_back(item);
    }
    start = comma + 1;
  }
  return true;
}

}  // namespace

CExtensionSequenceConverter::CExtensionSequenceConverter() : db_(vuzurur::CreateDBSyncOperator()) {}

CExtensionSequenceConverter::~CExtensionSequenceConverter() {
  if (db_) db_->Close();
}

int CExtensionSequenceConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  legacy_path_ = source + u"\\" + kLegacyFile;
  const auto content = ReadLegacyTextFile(legacy_path_);
  if (!content) return 0;
  ids_.clear();
  bool found_array = false;
  ForEachFlatJsonObject(std::u16string_view(*content),
                        [&](std::u16string_view piece) { found_array = AppendIdentifiers(piece, ids_) || found_array; });
  // Text without one array is damaged or foreign: the order kept so far
  // stays. An empty file, or an empty array, still clears it.
  if (!found_array && TrimBlanks(*content).size() != 0) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"CExtensionSequenceConverter: %s holds no order that can be read; target unchanged\r\n",
                  legacy_path_);
    return 0;
  }
  return 1;
}

bool CExtensionSequenceConverter::ReadLegacyButtons(const std::u16string& source, std::vector<std::u16string>& kept,
                                                    int64_t& built_in) {
  CExtensionSequenceConverter converter;
  built_in = 0;
  if (converter.parse(source, u"default") == 0) return false;
  kept = converter.ids_;
  const auto content = ReadLegacyTextFile(converter.legacy_path_);
  if (!content) return false;
  // The items AppendIdentifiers passes over for being built-in buttons: the
  // same split once more with every built-in name marked (so that it no
  // longer equals one), and the difference counted.
  ForEachFlatJsonObject(std::u16string_view(*content), [&](std::u16string_view piece) {
    std::vector<std::u16string> all;
    std::u16string marked(piece);
    std::erase(marked, u'"');
    for (const auto button : kBuiltInButtons) {
      for (size_t at = marked.find(button); at != std::u16string::npos; at = marked.find(button, at + 1)) {
        marked.insert(at, 1, u'\x01');
        ++at;
      }
    }
    std::vector<std::u16string> unmarked;
    if (!AppendIdentifiers(marked, all) || !AppendIdentifiers(piece, unmarked)) return;
    built_in += static_cast<int64_t>(all.size()) - static_cast<int64_t>(unmarked.size());
  });
  return true;
}

int CExtensionSequenceConverter::convert(const std::u16string& /*source*/, const std::u16string& user) {
  target_path_ = BuildUserDataPath(kExtensionDbTemplate, user);
  if (target_path_.empty() || CreateDirectoryTree(FolderOfPath(target_path_)) == 0) return 0;
  if (!db_) return 1;

  TableReplacement replacement(*db_);
  if (replacement.Begin(target_path_, std::string(), {{kTable, kCreateTable}})) {
    const std::u16string insert = text::Format(kInsert, kTable);
    int position = 0;
    int written = 0;
    for (const auto& id : ids_) {
      auto binder = db_->CreateBinder(insert);
      if (!binder) break;
      binder->BindString16(0, id);
      binder->BindInt(1, position);
      binder->BindInt(2, position >= kButtonsOnBar ? 1 : 0);
      if (binder->Execute()) ++written;  // a repeated identifier fails on the key and is left out
      ++position;
    }
    counts_.read = static_cast<int64_t>(ids_.size());
    if (replacement.Commit()) {
      counts_.written = written;
      counts_.skipped = counts_.read - written;
      driver::LogAs(driver::kLevelProgress, driver::kLogTag,
                    u"CExtensionSequenceConverter: %d of %d buttons written\r\n", written, position);
    } else {
      driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                    u"CExtensionSequenceConverter: commit failed, target unchanged\r\n");
      counts_.NothingWritten();
    }
  } else {
    counts_.read = static_cast<int64_t>(ids_.size());
    counts_.NothingWritten();
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CExtensionSequenceConverter: target not writable\r\n");
  }
  db_->Close();
  return 1;
}
