// The legacy side of a migration, and a reconciliation of both sides.
//
// The legacy profile is read only through the converters' own readers (their
// parse steps, the record file and preference readers, the bookmark tree
// building), so that what is shown is what a conversion would take. Nothing
// is written; no password, cookie or form value is ever kept or shown, only
// counts.
//
// The reconciliation accounts, per store and type, for every legacy record:
// carried over (and found in the store), or left out on purpose by the
// conversion's rules (outside the history window, replaced by a later record
// of the same id, merged with an equal item, the bookmark model's limits, the
// tree building, a saved login without a user name, a repeated pattern, a
// built-in button, a table a later folder of the same user replaced, a type
// that is only read). A line that does not add up
// says by how many.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace inspect {

// What became of a legacy file when its converter's reader met it.
enum class LegacyFileState {
  kAbsent,
  kUnreadable,      // present but cannot be read whole (or opened)
  kNoDecipher,      // an enciphered file whose deciphered bytes are no document
  kDoesNotParse,    // read, but not in the format the converter takes
  kParses,
};
const char* LegacyFileStateName(LegacyFileState state);

// Records left out on purpose, by reason.
using LeftOut = std::vector<std::pair<std::string, int64_t>>;

struct LegacyTypeReport {
  std::u16string type;  // the conversion's type name ("history", "bookmark", ...)
  std::u16string file;  // the legacy file's name
  LegacyFileState state = LegacyFileState::kAbsent;
  int64_t records = 0;  // -1: the reader does not count them
  // History only: the visits inside the conversion's window (each id's last
  // row) and those outside it (including rows without an id and rows dated
  // too far ahead); -1 for other types.
  int64_t inside_window = -1;
  int64_t outside_window = -1;
  // What the conversion leaves out of `records` on purpose before anything
  // reaches a store.
  LeftOut left_out;
};

struct LegacyFolderReport {
  std::u16string path;                // the folder
  std::optional<std::u16string> user; // the user it resolves to; nullopt: skipped by the conversion
  std::vector<LegacyTypeReport> types;
};

struct LegacyReport {
  std::u16string appdata;  // the roaming application-data folder read
  std::vector<LegacyFolderReport> folders;
};

// Reads the legacy profile below the roaming application-data folder
// `appdata`: the system folder, the extension-data folder, the user-data
// folder and each user folder below it, in the order convertall takes them.
LegacyReport ReadLegacyProfile(const std::u16string& appdata);

void PrintLegacyReport(std::ostream& out, const LegacyReport& report);
// One JSON document.
std::string LegacyReportJson(const LegacyReport& report);

// One store and type: legacy records of every folder that feeds it, what the
// conversion leaves out on purpose, and what the store holds.
struct ReconcileLine {
  std::u16string user;        // the store's user ("default" or an id)
  std::u16string type;
  std::u16string store_path;  // empty for a type that writes no store
  int64_t legacy = 0;
  LeftOut left_out;
  int64_t expected = 0;       // legacy minus everything left out
  int64_t store = 0;          // what the store holds; -1 when it cannot be read
  bool store_absent = false;
  // History: visits in the store that have left the window since the
  // conversion (counted in the store, not as left out).
  int64_t window_note = 0;
  // expected - store: positive when the store holds fewer than expected.
  int64_t difference() const { return expected - store; }
  bool adds_up() const { return store >= 0 && difference() == 0; }
};

struct Reconciliation {
  std::vector<ReconcileLine> lines;
  bool unreadable() const;
  bool adds_up() const;
  // 0 when every line adds up, 1 when one does not, 2 when a store cannot be
  // read.
  int exit_code() const;
};

// Reconciles the legacy profile below `appdata` with the stores the
// conversions write in the current environment (history, bookmarks, saved
// logins, ad-block entries, the plug-in bar's order, autofill). Reads both sides; writes nothing.
Reconciliation Reconcile(const std::u16string& appdata);

void PrintReconciliation(std::ostream& out, const Reconciliation& r);
std::string ReconciliationJson(const Reconciliation& r);

}  // namespace inspect
