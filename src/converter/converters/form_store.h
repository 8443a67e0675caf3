// The new browser's store of saved login forms: "form.db" of one user, an
// encrypted database with three tables (sites never to save a password for,
// forms, and the forms' controls).
//
// A migration replaces the three tables: PrepareFormTables begins one
// transaction on the caller's operator and resets them inside it; the writes
// below go through the same operator; the caller commits at the end. A
// process that ends midway leaves the earlier content.
#pragma once

#include <cstdint>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "converter/converters/table_replacement.h"
#include "dbaccess/db_sync_operator.h"

inline constexpr char16_t kFormDbTemplate[] = u"Qovaro\\QovaroBrowser\\user_data\\%s\\form\\form.db";

inline constexpr int kDataTypeUserName = 1;
inline constexpr int kDataTypePassword = 2;
inline constexpr int kDataTypeAccount = 3;

inline constexpr int kFormTypeLogin = 1;     // a login form to be saved
inline constexpr int kFormTypeAccepted = 2;  // accepted, not stored

struct ControlRecord {
  std::u16string classname;
  std::u16string id;
  std::u16string tagname;
  std::u16string htmltype;
  int32_t position = 0;
  int32_t datatype = 0;
  std::u16string label;
  std::u16string name;
  std::u16string value;
  int32_t maxlength = 0;
};

struct FormRecord {
  std::u16string id;
  std::u16string classname;
  std::u16string name;
  std::u16string url;  // the full address of the page holding the form
  std::u16string action;
  std::u16string method;
  std::u16string enctype;
  std::u16string target;
  int32_t formtype = 0;
  bool userSubmitted = false;
  std::vector<ControlRecord> controls;
  int32_t ssl = 0;
};

// Opens the database at `path` with its password on the replacement's
// operator and, in the replacement's transaction, drops and re-creates
// DontRememberTable, UserFormTable and ControlTable. False (database
// unchanged) when no password can be had or the database does not open.
bool PrepareFormTables(TableReplacement& replacement, const std::u16string& path);

// A login form (formtype 1) whose first user-name control holds a value goes
// in with InsertFormRows; any other form writes nothing. Always true.
bool SaveFormRecord(vuzurur::IDBSyncOperator& db, const FormRecord& form);

// One UserFormTable row for the form, one ControlTable row per control, then
// the account pair of AddAccountEntry. True when the form row and every
// control row went in; a failed form row writes nothing more.
// With `pairs`, the account pair check looks there instead of scanning the
// table (which has no index) once per form.
class AccountPairs;
bool InsertFormRows(vuzurur::IDBSyncOperator& db, const FormRecord& form, AccountPairs* pairs = nullptr);

// The form's last user-name control with a value becomes an account pair (a
// form row with last_modified_time -1 and one control of datatype 3), unless
// the database has one with the same control id, name and value already.
void AddAccountEntry(vuzurur::IDBSyncOperator& db, const FormRecord& form, AccountPairs* pairs = nullptr);

// The account pairs (control id, name, value) of one ControlTable, held in
// memory while one writer fills the table: Load reads those the table holds,
// then every pair the writer adds goes through Insert.
class AccountPairs {
 public:
  // False when the table cannot be read (the set is then empty).
  bool Load(vuzurur::IDBSyncOperator& db);
  // True when the pair was not there yet (it is now).
  bool Insert(const std::u16string& id, const std::u16string& name, const std::u16string& value);

 private:
  struct Hash {
    size_t operator()(const std::array<std::u16string, 3>& key) const;
  };
  std::unordered_set<std::array<std::u16string, 3>, Hash> pairs_;
};

// A DontRememberTable row with `url` as it is. False when the insert failed.
bool AddNeverSaveSite(vuzurur::IDBSyncOperator& db, const std::u16string& url);

// The host of `url`, without a leading "www." (case-sensitive); empty when
// the address has no host.
std::u16string SiteKeyFromUrl(std::u16string_view url);
