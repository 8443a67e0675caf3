/*
 * Holds the log switch in one atomic, off until set, that worker threads can read without a lock.
 */
#include "converter/driver/debug_switch.h"

#include "platform/registry.h"

namespace driver {
namespace {

std::atomic<int> g_debug_log{0};

}  // namespace

bool DebugLogOn() { return g_debug_log.load(std::memory_order_relaxed) == 1; }

void SetDebugLog(bool on) { g_debug_log.store(on ? 1 : 0, std::memory_order_relaxed); }

void ReadDebugLogSwitch() {
  const auto key = platform::OpenRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser",
                                             platform::RegAccess::kRead);
  if (!key) return;
  uint32_t value = 0;
  // Any other number, such as 2, keeps the current state, even one SetDebugLog set earlier.
  if (key->QueryDwordRaw(u"data_migration_log", value) && (value == 0 || value == 1)) {
    SetDebugLog(value == 1);
  }
}

}  // namespace driver
