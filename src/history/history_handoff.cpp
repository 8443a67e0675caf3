#include "history/history_handoff.h"

#include <memory>
#include <new>

#include "platform/guid.h"

namespace History {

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
  const auto guid = platform::Guid::Create();
  return guid ? guid->ToUuidString() : std::u16string();
}

}  // namespace History
