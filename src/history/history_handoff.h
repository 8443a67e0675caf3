// The entry points through which the migration tool hands visits to the
// history store.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/data_adapter.h"
#include "history/history_entity.h"
#include "history/history_manager.h"

namespace History {

// A new manager without a reference (the caller owns it and may delete it
// directly when it never took one); null when it cannot be made.
IHistoryManager* CreateHistoryManager();

// Adds the visits in order on the calling thread, for `user_id`, in one
// transaction on the user's database. Always 0. An empty list only selects
// the user: no transaction is opened.
int AddHistoryBatch(eBrowserMode mode, const std::vector<tagHistoryEntity>& visits, uint64_t user_id);

// A fresh identifier: 36 lower-case hexadecimal characters with dashes; empty
// when none can be made.
std::u16string NewGuidText();

// Supplies a batch's visits one at a time: fills `visit` and answers true, or
// answers false when there are no more.
using VisitSource = std::function<bool(tagHistoryEntity& visit)>;

struct HistoryBatchResult {
  bool ok = false;       // everything was written and committed
  bool reset = false;    // the table was reset by this batch
  size_t added = 0;      // visits written
  size_t refused = 0;    // visits the store refused (an address it cannot parse)
};

// The migration's write into one store, as one unit: a single transaction
// that resets the table "history" (drops it and creates it with
// `create_sql`) unless this process has reset that database's table under
// the same `run` already, else only makes sure the table exists; then adds
// each visit of `next`, in the order given, with the store's add statement
// (so visits of one address and day count into one row, the last visit added
// giving its time and title). The unit commits only when every step
// succeeded; otherwise it is rolled back and logged, and the table holds what
// it held before. Concurrent units on one database run one after the other.
//
// `run` names one run of the migration tool: conversions of one run that feed
// one database share its single reset, whichever of them writes first.
HistoryBatchResult WriteHistoryBatch(eBrowserMode mode, uint64_t user_id, uint64_t run,
                                     const std::u16string& create_sql, const VisitSource& next);
// The same unit without visits on the database at `path`: its table is reset
// once per run. False when that failed.
bool ResetHistoryTable(const std::u16string& path, uint64_t run, const std::u16string& create_sql);

// A group of units that commit together: while the group of `run` is open,
// every unit of that run adds its visits inside one transaction per
// database, left open between units, and nothing of them is committed until
// the last of its `members` has left. A store that several conversions of
// one run feed then holds all of that run's visits or, when the process
// ends before the group is complete, what it held before: never the visits
// of only some of them. A unit that fails undoes only its own changes.
// Opened before the members start (a `members` of 0 opens nothing).
void OpenUnitGroup(uint64_t run, int members);
// A member of the group of `run` is done, whether it wrote, found nothing or
// failed; the last one commits the group. Nothing when no group is open.
void LeaveUnitGroup(uint64_t run);

// Test hook: called at the moments of a unit, on the thread that writes it.
enum class BatchStage {
  kReserving,   // about to wait for the database
  kTableReady,  // inside the unit: the table is reset (or exists); no visit added yet
  kCommitted,   // the unit committed; the database is still reserved
};
using BatchHook = std::function<void(BatchStage stage, const std::u16string& path)>;
void SetBatchHookForTesting(BatchHook hook);

}  // namespace History
