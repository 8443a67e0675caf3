#include "converter/converters/ad_block_converter.h"

#include "converter/converters/directory_tree.h"
#include "converter/converters/flat_json.h"
#include "converter/converters/legacy_text_file.h"
#include "converter/converters/table_replacement.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "platform/format.h"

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
  const auto content = ReadLegacyTextFile(legacy_path_);
  if (!content) return 0;
  records_.clear();
  for (const auto& piece : SplitFlatJsonObjects(*content)) {
    if (LegacyRecord record = RecordFromJson(piece)) records_.push_back(std::move(record));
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
    for (const auto& record : records_) {
      // An entry without a pattern would break the NOT NULL constraint.
      if (!record->HasKey(u"pattern")) continue;
      auto binder = db_->CreateBinder(insert);
      if (!binder) break;
      binder->BindString16(0, record->GetString(u"pattern"));
      binder->BindInt(1, kMigratedItemType);
      if (binder->Execute()) ++written;  // a repeated pattern fails on the key and is left out
    }
    if (replacement.Commit()) {
      driver::LogAs(driver::kLevelProgress, driver::kLogTag, u"CAdBlockConverter: %d of %d entries written\r\n",
                    written, static_cast<int>(records_.size()));
    } else {
      driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAdBlockConverter: commit failed, target unchanged\r\n");
    }
  } else {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAdBlockConverter: target not writable\r\n");
  }
  db_->Close();
  return 1;
}
