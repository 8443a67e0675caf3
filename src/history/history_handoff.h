// The entry points through which the migration tool hands visits to the
// history store.
#pragma once

#include <cstdint>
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

}  // namespace History
