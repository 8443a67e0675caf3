// Ending a child program inside a store write, for the kill tests.
#pragma once

#include <chrono>
#include <string>

#include "platform/process.h"

namespace qvtest {

// Kills `child` as soon as `journal` (a store's rollback journal) has
// content, that is while the child is inside a write transaction; when none
// shows within `within`, kills it then. A kill at a random moment may miss
// every write of a short run; this one does not, unless the write is over
// between two looks (50 microseconds apart).
void KillInsideWrite(platform::ChildProcess& child, const std::u16string& journal,
                     std::chrono::steady_clock::duration within);

// One round of a kill test: odd rounds aim at the write (KillInsideWrite),
// the others kill after `delay`, a random moment of the run (before, inside
// or after the write).
void KillForRound(platform::ChildProcess& child, int round, std::chrono::microseconds delay,
                  const std::u16string& journal, std::chrono::steady_clock::duration within);

}  // namespace qvtest
