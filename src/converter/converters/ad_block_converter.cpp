#include "converter/converters/ad_block_converter.h"

#include "converter/converters/directory_tree.h"
#include "converter/converters/flat_json.h"
#include "converter/converters/legacy_text_file.h"
#include "converter/converters/table_replacement.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "platform/format.h"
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
constexpr char16_t kInsertSpecialItem[] = u"INSERT INTO %s (Item, Type) \t\t\t\t\tVALUES (:Item, :Type);";

// Every migrated entry is a user-made exception.
constexpr int kMigratedItemType = 1;

}  // namespace

CAdBlockConverter::CAdBlockConverter() : db_(vuzurur::CreateDBSyncOperator()) {}

CAdBlockConverter::~CAdBlockConverter() {
  if (db_) db_->Close();
}

int CAdBlockConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  legacy_path_ = source + u"\\" + kLegacyFile;
  patterns_.clear();
  bool blank = true;
  {
    // The file's text lives only while it is split; the pieces are views.
    const auto content = ReadLegacyUtf8File(legacy_path_);
    if (!content) return 0;
    blank = content->find_first_not_of(" \t\r\n") == std::string::npos;
    ForEachFlatJsonObject(std::string_view(*content), [&](std::string_view piece) {
      const LegacyRecord record = RecordFromJson(text::FromUtf8(piece));
      // A pattern that is null, a number or anything but a text is no entry.
      if (record && record->HoldsText(u"pattern")) patterns_.push_back(text::ToUtf8(record->GetString(u"pattern")));
    });
  }
  patterns_.shrink_to_fit();
  if (patterns_.empty() && !blank) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"CAdBlockConverter: %s holds no entry that can be read; target unchanged\r\n", legacy_path_);
    return 0;
  }
  return 1;
}

int CAdBlockConverter::convert(const std::u16string& /*source*/, const std::u16string& user) {
  target_path_ = BuildUserDataPath(kAdBlockDbTemplate, user);
  if (target_path_.empty() || CreateDirectoryTree(FolderOfPath(target_path_)) == 0) return 0;
  if (!db_) return 1;

  TableReplacement replacement(*db_);
  if (replacement.Begin(target_path_, std::string(),
                        {{kSpecialItem, text::Format(kCreateSpecialItem, kSpecialItem)},
                         {kFilterRule, text::Format(kCreateFilterRule, kFilterRule)}})) {
    const std::u16string insert = text::Format(kInsertSpecialItem, kSpecialItem);
    int written = 0;
    for (const auto& pattern : patterns_) {
      auto binder = db_->CreateBinder(insert);
      if (!binder) break;
      binder->BindString16(0, text::FromUtf8(pattern));
      binder->BindInt(1, kMigratedItemType);
      if (binder->Execute()) ++written;  // a repeated pattern fails on the key and is left out
    }
    counts_.read = static_cast<int64_t>(patterns_.size());
    if (replacement.Commit()) {
      counts_.written = written;
      counts_.skipped = counts_.read - written;
      driver::LogAs(driver::kLevelProgress, driver::kLogTag, u"CAdBlockConverter: %d of %d entries written\r\n",
                    written, static_cast<int>(patterns_.size()));
    } else {
      driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAdBlockConverter: commit failed, target unchanged\r\n");
      counts_.failed = counts_.read;
    }
  } else {
    counts_.read = static_cast<int64_t>(patterns_.size());
    counts_.failed = counts_.read;
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAdBlockConverter: target not writable\r\n");
  }
  db_->Close();
  return 1;
}
