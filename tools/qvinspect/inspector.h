// The store inspector: shows, read-only, what the new browser will find in a
// user store root (the folder "Qovaro\\QovaroBrowser" below roaming
// application data). Meant for the people who ship and support the browser.
//
// Nothing is ever written: a database whose file begins with the plain SQLite
// header is opened without a password, any other with the password the
// password source derives for its path (the bookmark store with its own store
// password); opening a plain file with a password would encrypt it in place.
//
// Secrets never reach the output: saved passwords and the session cookie are
// shown as "(saved)" or masked.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Bookmarks {
class CBookmarkNode;
}

namespace inspect {

struct Options {
  // How many rows a list shows before it says how many more there are.
  int list_limit = 20;
};

// Row counts of one store, for the summary.
struct StoreSummary {
  std::u16string relative_path;  // below the root
  std::u16string kind;           // "history", "ad-block", ...
  int64_t rows = -1;             // -1: could not be read
};

class Inspector {
 public:
  Inspector(std::ostream& out, Options options);

  // Shows every store below `root`, folder by folder. False when the root
  // is not a folder.
  bool InspectRoot(const std::u16string& root);

  // What InspectRoot saw, one entry per store file it recognised.
  const std::vector<StoreSummary>& summary() const { return summary_; }

 private:
  void InspectFolder(const std::u16string& root, const std::u16string& folder, int depth);
  void InspectFile(const std::u16string& path, const std::u16string& relative, const std::u16string& name);

  std::ostream& out_;
  Options options_;
  std::u16string root_;
  std::vector<StoreSummary> summary_;
};

// The live bookmarks of the store at `path` (a "bookmark.db" below the store
// root `store_root`) as a detached tree under a root folder, children in
// their stored order; null when the store cannot be read. `rows` receives
// the number of live items.
std::unique_ptr<Bookmarks::CBookmarkNode> ReadBookmarkStore(const std::u16string& path,
                                                            const std::u16string& store_root, int64_t* rows);

// What the history store at `path` holds, measured against the time
// `before`. False when the store cannot be read.
struct HistoryStoreCounts {
  int64_t rows = 0;
  int64_t visits = 0;         // the sum of the rows' hit counts
  int64_t visits_before = 0;  // of rows whose newest visit is at or before `before`
  // Of rows whose day began at or before `before` and whose newest visit is
  // after it: their visits but the newest, which may lie on either side.
  int64_t visits_straddling = 0;
};
bool CountHistoryStore(const std::u16string& path, int64_t before, HistoryStoreCounts* counts);

// The rows of `table` in the store at `path`; -1 when it cannot be read.
int64_t CountStoreRows(const std::u16string& path, const std::u16string& table);

// The saved logins (forms with a user name field) and never-save sites of
// the form store at `path`. False when the store cannot be read.
bool CountFormStore(const std::u16string& path, int64_t* logins, int64_t* never_save);

// True when the file at `path` begins with the header of a plain
// (unencrypted) SQLite database.
bool IsPlainSqliteFile(const std::u16string& path);

}  // namespace inspect
