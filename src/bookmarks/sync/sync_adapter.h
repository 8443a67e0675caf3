// The adapter side of a sync model: the object that owns a sync model and
// turns its loaded nodes back into the data type's own tree.
#pragma once

#include <memory>

namespace Sync {

class CSyncModel;

class CSyncAdapter {
 public:
  CSyncAdapter();
  CSyncAdapter(const CSyncAdapter&) = delete;
  CSyncAdapter& operator=(const CSyncAdapter&) = delete;

  // Rebuilds the data type's tree from the sync model's current nodes.
  virtual void RebuildFromSyncModel() = 0;
  // Destroys the owned sync model (and with it its syncers and nodes).
  virtual ~CSyncAdapter();

 protected:
  std::unique_ptr<CSyncModel> sync_model_;  // owned; set by the derived constructor
};

// An adapter of a tree-shaped data type, which the tree sync model calls
// back after each of its two load phases.
class CTreeSyncAdapter : public CSyncAdapter {
 public:
  // The top-level nodes are loaded and checked.
  virtual void OnFirstLoad(bool success) = 0;
  // Every node is loaded, checked and repaired.
  virtual void OnSecondLoad(bool success) = 0;
};

}  // namespace Sync
