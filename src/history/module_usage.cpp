/*
 * Holds one atomic counter that ModuleRefCounted raises on an object's first reference and lowers
 * on its last release.
 */
#include "history/module_usage.h"

namespace History {
namespace {

std::atomic<long> g_module_uses{0};

}  // namespace

void AddModuleUse() { g_module_uses.fetch_add(1, std::memory_order_relaxed); }
void ReleaseModuleUse() { g_module_uses.fetch_sub(1, std::memory_order_relaxed); }
long ModuleUseCount() { return g_module_uses.load(std::memory_order_relaxed); }

}  // namespace History
