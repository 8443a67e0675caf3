/*
 * Moves saved logins from the legacy store into the form tables as one replacement that either
 * commits or leaves the target as it was. parse deciphers the file into records_; convert then
 * opens the target, and WriteLoginRecords turns the records into form rows or never-save sites.
 * These steps share db_, so WriteLoginRecords works only between the preparation of the tables and
 * the commit in convert. The counts are set to nothing written when either of those two fails.
 */
#include "converter/converters/autologin_converter.h"

#include <map>

#include "converter/converters/directory_tree.h"
#include "converter/converters/form_store.h"
#include "converter/converters/table_replacement.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "converter/records/record_file.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace {

constexpr char16_t kLegacyFile[] = u"AutoLogin_v2";

// The two values of BlackListedByUser that are acted on; a record with any other text is counted
// as skipped.
constexpr char16_t kSavedLogin[] = u"0";
constexpr char16_t kRefusedSite[] = u"1";

// "id|name" split at the first bar; without a bar the whole text is the name.
void SplitInfo(const std::u16string& info, std::u16string& id, std::u16string& name) {
  // Later bars stay in the name: "7|user|x" gives the id "7" and the name "user|x".
  const size_t bar = info.find(u'|');
  if (bar == std::u16string::npos) {
    id.clear();
    name = info;
  } else {
    id = info.substr(0, bar);
    name = info.substr(bar + 1);
  }
}

// The legacy records carry neither a position nor a length limit: the
// controls keep their order in the form, and the limit is the one an input
// element has when its page sets none.
constexpr int32_t kUnsetMaxLength = 524288;

ControlRecord MakeControl(const std::u16string& info, int32_t position, std::u16string htmltype, int datatype,
                          std::u16string value) {
  ControlRecord control;
  control.classname = u"input-text";
  SplitInfo(info, control.id, control.name);
  control.tagname = u"INPUT";
  control.htmltype = std::move(htmltype);
  control.datatype = datatype;
  control.value = std::move(value);
  control.position = position;
  control.maxlength = kUnsetMaxLength;
  return control;
}

FormRecord MakeLoginForm(base::IQVStrMap& record) {
  FormRecord form;
  SplitInfo(record.GetString(u"FormInfo"), form.id, form.name);
  form.url = record.GetString(u"OriginUrl");
  form.action = record.GetString(u"ActionUrl");
  form.method = record.GetString(u"ActionType");
  form.formtype = kFormTypeLogin;
  form.userSubmitted = true;
  form.ssl = 0;
  // The user name has to be the first control: WriteLoginRecords tests controls.front() to decide
  // whether the login is kept.
  form.controls.push_back(
      MakeControl(record.GetString(u"UserInfo"), 0, u"text", kDataTypeUserName, record.GetString(u"UserValue")));
  form.controls.push_back(MakeControl(record.GetString(u"PasswordInfo"), 1, u"password", kDataTypePassword,
                                      record.GetString(u"PasswordValue")));
  return form;
}

}  // namespace

CAutoLoginConverter::CAutoLoginConverter() : db_(vuzurur::CreateDBSyncOperator()) {}

CAutoLoginConverter::~CAutoLoginConverter() {
  if (db_) db_->Close();
}

int CAutoLoginConverter::parse(const std::u16string& source, const std::u16string& /*user*/) {
  legacy_path_ = source + u"\\" + kLegacyFile;
  if (!platform::FileExists(legacy_path_)) return 0;
  std::string document;
  if (!ReadEncryptedRecordFileUtf8(legacy_path_, document)) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAutoLoginConverter: the store could not be read\r\n");
    return 0;
  }
  if (!ParseRecordDocumentUtf8(document, records_, RecordChecks::kSkipUnusable)) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"CAutoLoginConverter: the store is empty or does not decipher to a document\r\n");
    return 0;
  }
  return 1;
}

int CAutoLoginConverter::convert(const std::u16string& /*source*/, const std::u16string& user) {
  target_path_ = BuildUserDataPath(kFormDbTemplate, user);
  // The tests run from left to right, so an empty path ends here before a folder is created. This
  // return leaves counts_ untouched.
  if (target_path_.empty() || CreateDirectoryTree(FolderOfPath(target_path_)) == 0 || !db_) return 0;

  TableReplacement replacement(*db_);
  int result = 0;
  if (!PrepareFormTables(replacement, target_path_)) {
    counts_ = ConversionCounts{};
    counts_.read = static_cast<int64_t>(records_.size());
    counts_.NothingWritten();
    driver::LogAs(driver::kLevelFailure, driver::kLogTag, u"CAutoLoginConverter: target not writable\r\n");
  } else {
    const int written = WriteLoginRecords();
    // Success depends on the commit, not on the number written: when single records failed but the
    // commit holds, the result is still 1 and counts_.failed tells of them.
    if (replacement.Commit()) {
      driver::Log(u"CAutoLoginConverter: %d of %d records written\r\n", written, static_cast<int>(records_.size()));
      result = 1;
    } else {
      // WriteLoginRecords has already counted rows as written, but the failed commit kept none of
      // them, so the counts are corrected here.
      counts_.NothingWritten();
      driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                    u"CAutoLoginConverter: commit failed, target unchanged\r\n");
    }
  }
  // Reached after success and failure alike, so the target is not left open when convert returns.
  db_->Close();
  return result;
}

int CAutoLoginConverter::WriteLoginRecords() {
  // Oldest first; of several records with one CreateTime the one whose key
  // sorts last wins.
  std::map<int64_t, base::IQVStrMap*> by_time;
  // The map holds bare pointers into records_, which keeps ownership and must not change until the
  // loop below ends. With the keys "a" and "b" both at CreateTime 100, only "b" stays.
  for (const auto& [key, record] : records_) by_time.insert_or_assign(record->GetInt64(u"CreateTime"), record.get());

  // The account pairs the table holds, checked in memory from here on.
  AccountPairs pairs;
  pairs.Load(*db_);

  counts_ = ConversionCounts{};
  counts_.read = static_cast<int64_t>(records_.size());
  // Records displaced by another with the same CreateTime count as skipped from the start: 10
  // records with 8 different times begin with 2 skipped. The loop then adds exactly one to a
  // counter for each remaining record, so the three counters add up to read.
  counts_.skipped = counts_.read - static_cast<int64_t>(by_time.size());
  for (const auto& [time, record] : by_time) {
    const std::u16string blacklisted = record->GetString(u"BlackListedByUser");
    if (text::EqualsNoCase(blacklisted, kSavedLogin)) {
      const FormRecord form = MakeLoginForm(*record);
      if (form.controls.front().value.empty()) {
        ++counts_.skipped;  // a login without a user name is not kept
      } else if (InsertFormRows(*db_, form, &pairs)) {
        ++counts_.written;
      } else {
        ++counts_.failed;
      }
    } else if (text::EqualsNoCase(blacklisted, kRefusedSite)) {
      // The conditional picks one of the two counters by reference, and the increment changes that
      // counter in place.
      ++(AddNeverSaveSite(*db_, record->GetString(u"ActionUrl")) ? counts_.written : counts_.failed);
    } else {
      ++counts_.skipped;
    }
  }
  return static_cast<int>(counts_.written);
}
