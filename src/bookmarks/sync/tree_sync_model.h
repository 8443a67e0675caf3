// CTreeSyncModel: a sync model whose nodes form a tree below the root id. It
// adds the parent index, the two-phase load, and the checks and repairs that
// keep the loaded tree consistent.
#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include "bookmarks/sync/sync_model.h"

namespace Sync {

// Siblings in their order: by position, then by id for equal positions.
struct SiblingOrder {
  bool operator()(const CSyncNode* a, const CSyncNode* b) const {
    const int c = a->position.Compare(b->position);
    if (c != 0) return c < 0;
    return a->id < b->id;
  }
};
using ChildSet = std::set<CSyncNode*, SiblingOrder>;

class CTreeSyncModel : public CSyncModel {
 public:
  using CSyncModel::CSyncModel;

  void OnLoaded(OwnedNodes nodes, bool success) override;
  void Clear() override;
  void IndexNode(CSyncNode* node) override;
  void UnindexNode(CSyncNode* node) override;
  int FindAbnormal(NodeList& out) override;
  void RepairAbnormal(const NodeList& list, int type, ChangedNodes& changed) override;
  bool IsInconsistentInsert(const CSyncNode& node) override;
  int DiagnoseNode(const CSyncNode& node, NodeList& out) override;
  void WriteXmlChildren(pugi::xml_node& element) override;

  // The children of `parent_id` in sibling order (deleted ones included);
  // null when it has none. Valid until the next change of the model.
  const ChildSet* Children(const std::u16string& parent_id);

 protected:
  // FindAbnormal and RepairAbnormal until nothing is found, then every
  // changed node written in one task; `extra_cloud` are uploaded as well.
  void RepairLoop(const NodeList& extra_cloud);
  // Moves `node` to the end of the top level.
  void MoveToTopLevel(CSyncNode* node, ChangedNodes& changed);
  // Moves `node` to the end of `folder`'s children.
  void MoveToEndOf(CSyncNode* node, const std::u16string& folder_id, ChangedNodes& changed);
  // Live siblings of `node` (itself included) sharing its exact position.
  NodeList LiveSamePosition(const CSyncNode& node);
  // Whether a live node stands under `node`.
  bool HasLiveChild(const CSyncNode& node);

  std::unordered_map<std::u16string, ChildSet> parent_index_;
};

}  // namespace Sync
