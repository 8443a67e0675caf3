// How many history objects are referenced from outside the module. The
// module may be unloaded only while the count is 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/component.h"

namespace History {

void AddModuleUse();
void ReleaseModuleUse();
long ModuleUseCount();

// COM-style reference count for the module's objects: it starts at 0, the
// first reference counts the module as in use and the last release gives that
// back and deletes the object.
template <typename Interface>
class ModuleRefCounted : public Interface {
 public:
  uint32_t AddRef() override {
    const uint32_t now = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (now == 1) AddModuleUse();
    return now;
  }
  uint32_t Release() override {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      ReleaseModuleUse();
      delete this;
    }
    return left;
  }

 private:
  std::atomic<uint32_t> refs_{0};
};

// The identifier of IUnknown, which every object of the module answers.
inline constexpr base::Guid kIUnknownId{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace History
