/*
 * Stores login forms in three related tables: a form row, its control rows pointing back to it
 * through fkey, and a separate list of sites. PrepareFormTables has to come first, as it opens the
 * database through the caller's TableReplacement; the caller also commits. Saving a form then runs
 * from SaveFormRecord, which filters, to InsertFormRows, which writes the rows, to
 * AddAccountEntry, which adds one extra form and control per distinct account. Distinctness is
 * checked either against an AccountPairs set in memory or by a query per form.
 */
#include "converter/converters/form_store.h"

#include "base/db_password.h"
#include "base/format.h"
#include "base/url.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr char16_t kDontRememberTable[] = u"DontRememberTable";
constexpr char16_t kUserFormTable[] = u"UserFormTable";
constexpr char16_t kControlTable[] = u"ControlTable";

constexpr char16_t kCreateDontRemember[] =
    u"CREATE TABLE IF NOT EXISTS DontRememberTable ("
    u"key INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL DEFAULT 0, "
    u"url LONGVARCHAR)";
constexpr char16_t kCreateUserForm[] =
    u"CREATE TABLE IF NOT EXISTS UserFormTable ("
    u"key INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL DEFAULT 0, "
    u"url LONGVARCHAR, name LONGVARCHAR, action LONGVARCHAR, method LONGVARCHAR, enctype LONGVARCHAR, "
    u"target LONGVARCHAR, userSubmitted INTEGER, ssl INTEGER, formtype INTEGER, id LONGVARCHAR, "
    u"classname LONGVARCHAR, last_modified_time INTEGER)";
// SQLite honours the cascade only on a connection that has foreign keys switched on; deleting a
// form row then removes its controls too.
constexpr char16_t kCreateControl[] =
    u"CREATE TABLE IF NOT EXISTS ControlTable ("
    u"key INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL DEFAULT 0, "
    u"fkey INTEGER, classname LONGVARCHAR, id LONGVARCHAR, tagname LONGVARCHAR, htmltype LONGVARCHAR, "
    u"position INTEGER, datatype INTEGER, label LONGVARCHAR, name LONGVARCHAR, value LONGVARCHAR, "
    u"maxlength INTEGER, "
    u"CONSTRAINT control_fkey_userform_key FOREIGN KEY (fkey) REFERENCES UserFormTable (key) "
    u"ON DELETE CASCADE ON UPDATE CASCADE)";

constexpr char16_t kInsertForm[] =
    u"INSERT INTO UserFormTable (url, name, action, method, enctype, target, userSubmitted, ssl, formtype, id, "
    u"classname, last_modified_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr char16_t kInsertControl[] =
    u"INSERT INTO ControlTable (fkey, classname, id, tagname, htmltype, position, datatype, label, name, value, "
    u"maxlength) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// The columns not named here stay NULL in an account's control row.
constexpr char16_t kInsertAccountControl[] =
    u"INSERT INTO ControlTable (fkey, id, name, datatype, value) VALUES (?, ?, ?, ?, ?);";
// SQLite compares column names without regard to case, so dataType is the datatype column.
constexpr char16_t kCountAccounts[] =
    u"SELECT COUNT(*) FROM ControlTable WHERE id = ? AND name = ? AND dataType = ? AND value = ?;";
// The pairs the count above would find; rows with a NULL among the three
// never equal a bound text.
constexpr char16_t kSelectAccounts[] =
    u"SELECT id, name, value FROM ControlTable WHERE dataType = %d AND id IS NOT NULL AND name IS NOT NULL AND "
    u"value IS NOT NULL;";
constexpr char16_t kInsertNeverSave[] = u"INSERT INTO DontRememberTable (url) VALUES (?);";
constexpr char16_t kLastRowId[] = u"SELECT last_insert_rowid() newid;";

constexpr int64_t kAccountRowTime = -1;

// The form's row; the new row's key, or -1 when it did not go in.
int64_t InsertFormRow(vuzurur::IDBSyncOperator& db, const FormRecord& form, int64_t modified_time) {
  // The row holds the site key, not the full url, and is written as kFormTypeLogin whatever
  // form.formtype says; checking the type is left to the caller.
  auto binder = db.CreateBinder(kInsertForm);
  if (!binder) return -1;
  binder->BindString16(0, SiteKeyFromUrl(form.url));
  binder->BindString16(1, form.name);
  binder->BindString16(2, form.action);
  binder->BindString16(3, form.method);
  binder->BindString16(4, form.enctype);
  binder->BindString16(5, form.target);
  binder->BindInt(6, form.userSubmitted ? 1 : 0);
  binder->BindInt(7, form.ssl);
  binder->BindInt(8, kFormTypeLogin);
  binder->BindString16(9, form.id);
  binder->BindString16(10, form.classname);
  binder->BindInt64(11, modified_time);
  if (!binder->Execute()) return -1;
  int64_t key = -1;
  // Has to follow the insert directly on the same connection, because any later insert changes
  // last_insert_rowid().
  db.ExecuteInt64(kLastRowId, key);
  return key;
}

// The account pair's rows: a form row marked -1 and its one control.
void InsertAccountRows(vuzurur::IDBSyncOperator& db, const FormRecord& form, const ControlRecord& user) {
  // The form row goes in first since the control needs its key. Failures are not reported, so
  // callers cannot tell whether the pair was stored.
  const int64_t form_key = InsertFormRow(db, form, kAccountRowTime);
  if (form_key == -1) return;
  auto binder = db.CreateBinder(kInsertAccountControl);
  if (!binder) return;
  binder->BindInt64(0, form_key);
  binder->BindString16(1, user.id);
  binder->BindString16(2, user.name);
  binder->BindInt(3, kDataTypeAccount);
  binder->BindString16(4, user.value);
  binder->Execute();
}

}  // namespace

bool PrepareFormTables(TableReplacement& replacement, const std::u16string& path) {
  std::string password;
  // The password is derived from the path; without it the replacement is not begun and nothing is
  // touched.
  if (!base::GetDBPassword(path, password)) return false;
  return replacement.Begin(path, password,
                           {{kDontRememberTable, kCreateDontRemember},
                            {kUserFormTable, kCreateUserForm},
                            {kControlTable, kCreateControl}});
}

// Lets through login forms whose first user name control has a value. The first such control
// decides, even when a later one is filled. A form that is left out counts as success.
bool SaveFormRecord(vuzurur::IDBSyncOperator& db, const FormRecord& form) {
  if (form.formtype != kFormTypeLogin) return true;
  for (const ControlRecord& control : form.controls) {
    if (control.datatype != kDataTypeUserName) continue;
    if (!control.value.empty()) InsertFormRows(db, form);
    break;
  }
  return true;
}

// Writes the form with the current time, then a row per control under its key. False when the form
// row, a statement or a control was refused; rows already written stay in the open transaction.
bool InsertFormRows(vuzurur::IDBSyncOperator& db, const FormRecord& form, AccountPairs* pairs) {
  const int64_t form_key = InsertFormRow(db, form, platform::NowUnixSeconds());
  if (form_key == -1) return false;
  bool result = true;
  for (const ControlRecord& control : form.controls) {
    auto binder = db.CreateBinder(kInsertControl);
    if (!binder) return false;
    binder->BindInt64(0, form_key);
    binder->BindString16(1, control.classname);
    binder->BindString16(2, control.id);
    binder->BindString16(3, control.tagname);
    binder->BindString16(4, control.htmltype);
    binder->BindInt(5, control.position);
    binder->BindInt(6, control.datatype);
    binder->BindString16(7, control.label);
    binder->BindString16(8, control.name);
    binder->BindString16(9, control.value);
    binder->BindInt(10, control.maxlength);
    // Execute stands before result so that the remaining controls are still written after one has
    // failed.
    result = binder->Execute() && result;
  }
  AddAccountEntry(db, form, pairs);
  return result;
}

// Takes the last user name control, while SaveFormRecord looks at the first: with the values "ann"
// and then "" the form is saved but no account is added.
void AddAccountEntry(vuzurur::IDBSyncOperator& db, const FormRecord& form, AccountPairs* pairs) {
  const ControlRecord* user = nullptr;
  for (const ControlRecord& control : form.controls) {
    if (control.datatype == kDataTypeUserName) user = &control;
  }
  if (!user || user->value.empty()) return;
  if (pairs) {
    // With a set given, the database is not asked. The set must therefore have been loaded from
    // this database, or accounts already stored there are added again.
    if (!pairs->Insert(user->id, user->name, user->value)) return;
    InsertAccountRows(db, form, *user);
    return;
  }

  auto count_binder = db.CreateBinder(kCountAccounts);
  if (!count_binder) return;
  count_binder->BindString16(0, user->id);
  count_binder->BindString16(1, user->name);
  count_binder->BindInt(2, kDataTypeAccount);
  count_binder->BindString16(3, user->value);
  auto reader = count_binder->ExecuteReader();
  bool ok = false;
  const int64_t count = reader && reader->Read() ? reader->GetInt64(0, &ok) : -1;
  // Inserts only on a count that was really read and is 0. A failed query leaves ok false and adds
  // nothing, rather than risking a duplicate.
  if (!ok || count != 0) return;
  InsertAccountRows(db, form, *user);
}

// Drops the earlier content first, so after a failed query the set is empty and the caller must
// not take it for the stored accounts.
bool AccountPairs::Load(vuzurur::IDBSyncOperator& db) {
  pairs_.clear();
  auto reader = db.ExecuteReader(text::Format(kSelectAccounts, kDataTypeAccount));
  if (!reader) return false;
  while (reader->Read()) {
    bool ok = false;
    std::array<std::u16string, 3> key;
    for (int i = 0; i < 3; ++i) key[static_cast<size_t>(i)] = reader->GetString16(i, &ok);
    pairs_.insert(std::move(key));
  }
  reader->Close();
  return true;
}

// True only when the triple was new. The same value under another id or name is a different entry.
bool AccountPairs::Insert(const std::u16string& id, const std::u16string& name, const std::u16string& value) {
  return pairs_.insert({id, name, value}).second;
}

// Multiplying between the parts makes their order count, so swapping id and name normally gives
// another hash. Overflow just wraps in size_t, and a collision costs only time because the set
// compares the full strings.
size_t AccountPairs::Hash::operator()(const std::array<std::u16string, 3>& key) const {
  const std::hash<std::u16string> hash;
  size_t h = hash(key[0]);
  h = h * 1000003u ^ hash(key[1]);
  return h * 1000003u ^ hash(key[2]);
}

// The url is stored as given, without SiteKeyFromUrl. The table has no unique constraint on it, so
// adding a site twice gives two rows.
bool AddNeverSaveSite(vuzurur::IDBSyncOperator& db, const std::u16string& url) {
  auto binder = db.CreateBinder(kInsertNeverSave);
  if (!binder) return false;
  binder->BindString16(0, url);
  return binder->Execute();
}

std::u16string SiteKeyFromUrl(std::u16string_view url) {
  const std::u16string lower_host = base::Url(url).GetHost();
  if (lower_host.empty()) return {};
  // The parser gives the host in lower case; the key keeps it as written
  // (so "WWW." is not a "www." prefix). Same length, found after the
  // authority's user information.
  const std::u16string lower_url = text::ToLower(url);
  size_t from = lower_url.find(u"//");
  from = from == std::u16string::npos ? 0 : from + 2;
  const size_t authority_end = lower_url.find_first_of(u"/?#\\", from);
  const size_t at = lower_url.rfind(u'@', authority_end == std::u16string::npos ? lower_url.size() : authority_end);
  if (at != std::u16string::npos && at >= from) from = at + 1;
  const size_t pos = lower_url.find(lower_host, from);
  std::u16string host = pos == std::u16string::npos ? lower_host : std::u16string(url.substr(pos, lower_host.size()));
  if (host.starts_with(u"www.")) host.erase(0, 4);
  return host;
}
