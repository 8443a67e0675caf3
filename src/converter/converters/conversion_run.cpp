/*
 * Keeps the process-wide state that conversions share: the run number, a per-thread follow flag
 * and the list of staging files. The run number also keys the history unit group, so a new run has
 * to begin before its history conversions are announced. One mutex guards the staging list and its
 * closed flag, so a path is either listed before closing or refused.
 */
#include "converter/converters/conversion_run.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "history/history_handoff.h"
#include "platform/file_system.h"

namespace {
std::atomic<uint64_t> g_run{1};
}  // namespace

uint64_t CurrentConversionRun() { return g_run.load(std::memory_order_acquire); }

// fetch_add answers the old value, hence the + 1: the first call in a process moves run 1 to 2 and
// returns 2.
uint64_t BeginConversionRun() { return g_run.fetch_add(1, std::memory_order_acq_rel) + 1; }

void ExpectHistoryConversions(int count) { History::OpenUnitGroup(CurrentConversionRun(), count); }

void HistoryConversionEnded() { History::LeaveUnitGroup(CurrentConversionRun()); }

namespace {
thread_local bool t_follows = false;
}  // namespace

void SetFollowsConversionOfSameStore(bool follows) { t_follows = follows; }

bool FollowsConversionOfSameStore() { return t_follows; }

namespace {
std::mutex g_staging_mutex;
std::condition_variable g_staging_changed;
std::multiset<std::u16string> g_staging;  // guarded by g_staging_mutex
bool g_staging_closed = false;             // guarded by g_staging_mutex
}  // namespace

bool RegisterStagingFile(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(g_staging_mutex);
  if (g_staging_closed) return false;
  g_staging.insert(path);
  return true;
}

void UnregisterStagingFile(const std::u16string& path) {
  {
    std::lock_guard<std::mutex> lock(g_staging_mutex);
    // Erasing by iterator drops one entry; erasing by value would drop every registration of the
    // same path.
    if (const auto it = g_staging.find(path); it != g_staging.end()) g_staging.erase(it);
  }
  g_staging_changed.notify_all();
}

bool StagingClosed() {
  std::lock_guard<std::mutex> lock(g_staging_mutex);
  return g_staging_closed;
}

void DeleteStoreFiles(const std::u16string& path) {
  for (const char16_t* side : {u"", u"-journal", u"-wal", u"-shm", u".bak", u".bak-journal", u".corrupt",
                               u".corrupt-journal"}) {
    platform::DeleteFile(path + side);
  }
}

void ReopenStagingList() {
  std::lock_guard<std::mutex> lock(g_staging_mutex);
  g_staging_closed = false;
}

size_t RemoveStagingFiles(std::chrono::milliseconds grace) {
  std::unique_lock<std::mutex> lock(g_staging_mutex);
  g_staging_closed = true;
  // The wait releases the mutex, so conversions can still unregister, and it ends early once the
  // list is empty.
  g_staging_changed.wait_for(lock, grace, [] { return g_staging.empty(); });
  for (const auto& path : g_staging) DeleteStoreFiles(path);
  return g_staging.size();
}
