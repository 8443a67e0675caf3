#include "history/history_handoff.h"

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/guid.h"
#include "platform/random.h"

namespace History {
namespace {

// Random (version 4) GUIDs drawn from a per-thread pool of random bytes, so
// that one read of the system's random source serves many GUIDs.
class GuidPool {
 public:
  std::optional<platform::Guid> Next() {
    if (next_ + 16 > bytes_.size()) {
      if (!platform::RandomBytes(16 * kGuidsPerRead, bytes_)) return std::nullopt;
      next_ = 0;
    }
    auto b = [&](size_t i) { return static_cast<uint8_t>(bytes_[next_ + i]); };
    platform::Guid g;
    g.data1 = (uint32_t{b(0)} << 24) | (uint32_t{b(1)} << 16) | (uint32_t{b(2)} << 8) | b(3);
    g.data2 = static_cast<uint16_t>((b(4) << 8) | b(5));
    g.data3 = static_cast<uint16_t>((((b(6) << 8) | b(7)) & 0x0FFF) | 0x4000);
    for (size_t i = 0; i < 8; ++i) g.data4[i] = b(8 + i);
    g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
    next_ += 16;
    return g;
  }

 private:
  static constexpr size_t kGuidsPerRead = 256;
  std::string bytes_;
  size_t next_ = 0;
};

}  // namespace

IHistoryManager* CreateHistoryManager() { return new (std::nothrow) CHistoryManager(); }

int AddHistoryBatch(eBrowserMode mode, const std::vector<tagHistoryEntity>& visits, uint64_t user_id) {
  // The manager is never initialised and takes no reference: it is freed
  // directly once the adds have run.
  const std::unique_ptr<IHistoryManager> manager(CreateHistoryManager());
  if (!manager) return 0;
  manager->SetUser(mode, user_id);
  const size_t n = visits.size();
  for (size_t i = 0; i < n; ++i) manager->AddHistory(mode, visits[i], i == 0, i + 1 == n);
  return 0;
}

std::u16string NewGuidText() {
  thread_local GuidPool pool;
  const auto guid = pool.Next();
  return guid ? guid->ToUuidString() : std::u16string();
}

}  // namespace History
