// CBookmarkSyncModel: the tree sync model of bookmarks (data type 1). It makes
// bookmark sync nodes and repairs live bookmarks or folders that share a
// unique key.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "bookmarks/sync/tree_sync_model.h"

namespace Sync {

class CBookmarkSyncModel final : public CTreeSyncModel {
 public:
  explicit CBookmarkSyncModel(CTreeSyncAdapter* owner);
  ~CBookmarkSyncModel() override;

  // Bookmarks: all but the most recently changed are deleted. Folders: the
  // least recently changed stays and takes the live children of the others,
  // which are deleted.
  void RepairDuplicates(const NodeList& list, ChangedNodes& changed) override;
  std::unique_ptr<CSyncNode> NewNode() override;
  // From the model's guid and user, the node's kind, title or URL, the time
  // and NextRandom; nullopt for a node that is not a bookmark node.
  std::optional<std::u16string> NewNodeId(const CSyncNode& node) override;

  // The random part of a new node id (time-seeded, per model).
  uint32_t NextRandom();

 private:
  std::minstd_rand random_;
};

}  // namespace Sync
