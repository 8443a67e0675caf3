#include "converter/converters/conversion_run.h"

#include <atomic>

#include "history/history_handoff.h"

namespace {
std::atomic<uint64_t> g_run{1};
}  // namespace

uint64_t CurrentConversionRun() { return g_run.load(std::memory_order_acquire); }

uint64_t BeginConversionRun() { return g_run.fetch_add(1, std::memory_order_acq_rel) + 1; }

void ExpectHistoryConversions(int count) { History::OpenUnitGroup(CurrentConversionRun(), count); }

void HistoryConversionEnded() { History::LeaveUnitGroup(CurrentConversionRun()); }

namespace {
thread_local bool t_follows = false;
}  // namespace

void SetFollowsConversionOfSameStore(bool follows) { t_follows = follows; }

bool FollowsConversionOfSameStore() { return t_follows; }
