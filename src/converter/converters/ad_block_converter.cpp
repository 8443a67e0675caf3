#include "converter/converters/ad_block_converter.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/format.h"
#include "converter/converters/directory_tree.h"
#include "converter/converters/flat_json.h"
#include "converter/converters/legacy_text_file.h"
#include "converter/converters/table_replacement.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "platform/text.h"

namespace {

constexpr char16_t kLegacyFile[] = u"adblock.json";
constexpr char16_t kSpecialItem[] = u"SpecialItem";
constexpr char16_t kFilterRule[] = u"FilterRule";

constexpr char16_t kCreateSpecialItem[] =
    u"CREATE TABLE IF NOT EXISTS %s ( \t\t\t\t\t   Item NVARCHAR(100) UNIQUE NOT NULL PRIMARY KEY, \t\t\t\t\t   "
    u"Type INTEGER NOT NULL)";
constexpr char16_t kCreateFilterRule[] =
    u"CREATE TABLE IF NOT EXISTS %s ( \t\t\t\t\t   Pattern NVARCHAR(100) UNIQUE NOT NULL)";
// Entries go in a batch of rows per statement; a repeated pattern is left
// out by the key (the first one stays).
constexpr char16_t kInsertSpecialItems[] = u"INSERT OR IGNORE INTO %s (Item, Type) VALUES ";
constexpr size_t kRowsPerInsert = 256;  // within SQLite's 999 parameters

// The legacy file is read this many bytes at a time.
constexpr size_t kFilePart = size_t{64} << 10;

// Every migrated entry is a user-made exception.
constexpr int kMigratedItemType = 1;

// Calls `pattern` with the pattern of each entry of the legacy file in file
// order (UTF-8), reading it a part at a time; `pattern` returns false to stop.
// `blank` (when given) tells whether the file held nothing but blanks;
// `unusable` (when given) counts the objects that held no entry. False when
// the file is missing or cannot be read completely.
bool ForEachPattern(const std::u16string& path, const std::function<bool(std::string_view)>& pattern,
                    bool* blank = nullptr, int64_t* unusable = nullptr) {
  bool go_on = true;
  FlatJsonSplitter<char> splitter([&](std::string_view piece) {
    if (!go_on) return;
    const LegacyRecord record = RecordFromJson(text::FromUtf8(piece));
    // A pattern that is null, a number or anything but a text is no entry.
    if (record && record->HoldsText(u"pattern")) {
      go_on = pattern(text::ToUtf8(record->GetString(u"pattern")));
    } else if (unusable) {
      ++*unusable;
    }
  });
  if (blank) *blank = true;
  return ForEachLegacyUtf8Part(path, kFilePart, [&](std::string_view part) {
    if (blank && *blank) *blank = part.find_first_not_of(" \t\r\n") == std::string_view::npos;
    splitter.Feed(part);
    return go_on;
  });
}

}  // namespace

CAdBlockConverter::CAdBlockConverter() : db_(vuzurur::CreateDBSyncOperator()) {}

CAdBlockConverter::~CAdBlockConverter() {
  if (db_) db_->Close();
}

bool CAdBlockConverter::CountLegacyEntries(const std::u16string& source, int64_t& entries, int64_t& distinct) {
  std::unordered_set<std::string> patterns;
  entries = 0;
  const bool complete = ForEachPattern(source + u"\\" + kLegacyFile, [&](std::string_view pattern) {
    ++entries;
    patterns.emplace(pattern);
    return true;
  });
  distinct = static_cast<int64_t>(patterns.size());
  return complete;
}

int CAdBlockConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  legacy_path_ = source + u"\\" + kLegacyFile;
  // Only whether there is an entry at all is found out here (the reading
  // stops at the first); convert reads the entries again as it writes them.
  bool found = false;
  bool blank = true;
  if (!ForEachPattern(
          legacy_path_,
          [&](std::string_view) {
            found = true;
            return false;
          },
          &blank)) {
    return 0;
  }
  if (!found && !blank) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"CAdBlockConverter: %s holds no entry that can be read; target unchanged\r\n", legacy_path_);
    return 0;
  }
  return 1;
}

int CAdBlockConverter::convert(const std::u16string& source, const std::u16string& user) {
  legacy_path_ = source + u"\\" + kLegacyFile;
  target_path_ = BuildUserDataPath(kAdBlockDbTemplate, user);
  if (target_path_.empty() || CreateDirectoryTree(FolderOfPath(target_path_)) == 0) return 0;
  if (!db_) return 1;
  counts_ = ConversionCounts();

  TableReplacement replacement(*db_);
  if (!replacement.Begin(target_path_, std::string(),
                         {{kSpecialItem, text::Format(kCreateSpecialItem, kSpecialItem)},
                          {kFilterRule, text::Format(kCreateFilterRule, kFilterRule)}})) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAdBlockConverter: target not writable\r\n");
    int64_t unusable = 0;
    ForEachPattern(
        legacy_path_,
        [&](std::string_view) {
          ++counts_.read;
          return true;
        },
        nullptr, &unusable);
    counts_.read += unusable;
    counts_.NothingWritten();
    db_->Close();
    return 1;
  }

  const std::u16string insert_head = text::Format(kInsertSpecialItems, kSpecialItem);
  std::vector<std::string> batch;  // patterns read and not yet inserted
  batch.reserve(kRowsPerInsert);
  bool inserted = true;
  const auto flush = [&] {
    if (batch.empty() || !inserted) return inserted;
    std::u16string sql = insert_head;
    const std::u16string row = u"(?, " + text::FromUtf8(std::to_string(kMigratedItemType)) + u")";
    for (size_t i = 0; i < batch.size(); ++i) sql += (i ? u", " : u"") + row;
    auto binder = db_->CreateBinder(sql);
    if (binder) {
      for (size_t i = 0; i < batch.size(); ++i) binder->BindString(static_cast<int>(i), batch[i]);
    }
    inserted = binder && binder->Execute();
    batch.clear();
    return inserted;
  };
  int64_t read = 0;
  int64_t unusable = 0;  // objects without a pattern: read, never written
  const bool complete = ForEachPattern(
      legacy_path_,
      [&](std::string_view pattern) {
        ++read;
        batch.emplace_back(pattern);
        return batch.size() < kRowsPerInsert || flush();
      },
      nullptr, &unusable);
  read += unusable;
  int64_t written = 0;
  const bool ok = complete && flush() && inserted &&
                  db_->ExecuteInt64(u"SELECT count(*) FROM " + std::u16string(kSpecialItem), written) &&
                  replacement.Commit();
  counts_.read = read;
  if (ok) {
    counts_.written = written;
    counts_.skipped = read - written;
    driver::LogAs(driver::kLevelProgress, driver::kLogTag, u"CAdBlockConverter: %d of %d entries written\r\n",
                  static_cast<int>(written), static_cast<int>(read));
  } else {
    // Rolled back as the replacement ends: the old content stays.
    counts_.NothingWritten();
    if (complete) {
      driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAdBlockConverter: writing failed, target unchanged\r\n");
    } else {
      driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                    u"CAdBlockConverter: %s could not be read to its end, target unchanged\r\n", legacy_path_);
    }
  }
  db_->Close();
  return 1;
}
