// CBookmarkSyncAdapter: connects the bookmark model to the bookmark sync
// model. The bookmark model owns one adapter for its whole life; the adapter
// owns the bookmark sync model, which owns the local syncer (the user's
// bookmark.db) and the cloud syncer.
//
// Every change the model makes to its tree is handed to one of the On...
// notifications, which turn it into a sync-model change and so into rows of
// the store. Reading goes the other way: Load() reads the store, repairs it,
// and builds the model's tree through IBookmarkModelPort before it returns.
//
// Threading: every entry point is called by the bookmark model with the
// model's recursive mutex held; the adapter takes the sync model's recursive
// mutex inside (always in that order) and calls the port back on the same
// thread. Nothing here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bookmarks/sync/bookmark_model_port.h"
#include "bookmarks/sync/sync_adapter.h"

namespace Sync {

class CBookmarkSyncModel;
class CSyncNode;

class CBookmarkSyncAdapter final : public CTreeSyncAdapter {
 public:
  // `model` is not owned and must outlive the adapter.
  explicit CBookmarkSyncAdapter(IBookmarkModelPort* model);
  ~CBookmarkSyncAdapter() override;

  // ---- Store and user (the model's Init, Load, DoSwitchUser, teardown).
  // Attaches the store at `store_path` for `user_id` (opened, or restored
  // from its backup, or recreated empty) without loading it. The path may be
  // any bookmark.db, not only the user's own.
  bool SetUser(uint64_t user_id, const std::u16string& store_path);
  // Reads the attached store; before this returns the port has seen
  // ReplaceRoot, the top level, OnTreeBuilt, the deeper levels and
  // OnLoadComplete (with success false after a failed read: empty tree).
  bool Load();
  // Lets go of the current user: writes out what is queued or gathered,
  // closes the store and drops every sync node.
  void UnloadUser();
  // Attaches and loads another user's store (local sync on, cloud sync on
  // exactly when `user_id` is not 0); the tree is rebuilt as by Load().
  bool LoadUser(uint64_t user_id, const std::u16string& store_path);
  // Writes out everything queued or gathered and closes the store. Nothing
  // stays pending for the store afterwards, so the file may be moved.
  bool Close();
  void SetLocalSyncEnabled(bool enabled);
  void SetCloudSyncEnabled(bool enabled);
  // The sync model's XML dump.
  bool DumpSyncModel(const std::u16string& path);

  // ---- Ids. An empty id for a null node.
  std::u16string GenerateNodeId(const Bookmarks::CBookmarkNode* node);

  // ---- Change notifications; `node` is already in its new place in the
  // model's tree (for OnNodesRemoved: already taken out of it, each entry the
  // root of a removed subtree, still holding its children).
  void OnNodeAdded(const Bookmarks::CBookmarkNode& node);
  void OnNodeChanged(const Bookmarks::CBookmarkNode& node);
  void OnNodeMoved(const Bookmarks::CBookmarkNode& node);
  void OnNodesRemoved(const std::vector<const Bookmarks::CBookmarkNode*>& subtrees);
  void OnChildrenReordered(const Bookmarks::CBookmarkNode& parent);

  // ---- Grouped writes. Between Begin and the matching End (they nest), the
  // changes of the notifications above are gathered and written as one
  // transaction when the outermost End comes; the rows are the same as with
  // one write per change. The model calls these when its extensive-change
  // depth leaves and returns to 0.
  void OnExtensiveChangesBegin();
  void OnExtensiveChangesEnd();
  // The cloud syncer's batch depth, raised and lowered around an import.
  void RaiseCloudBatchDepth();
  void LowerCloudBatchDepth();

  // ---- Another store: the live nodes of the bookmark.db at `path` as a
  // detached tree under a root folder with the all-zero id and an empty
  // title (special tags are not copied). The caller owns the returned root
  // (created through the port); null when the store cannot be read. The
  // attached store is not touched.
  Bookmarks::CBookmarkNode* ReadOtherStore(const std::u16string& path);

  // ---- CTreeSyncAdapter, called back by the sync model while it loads.
  void RebuildFromSyncModel() override;
  void OnFirstLoad(bool success) override;
  void OnSecondLoad(bool success) override;

  CBookmarkSyncModel& bookmark_sync_model();

 private:
  // The sync node for a bookmark node in its current place (owned by the caller).
  std::unique_ptr<CSyncNode> ToSyncNode(const Bookmarks::CBookmarkNode& node);
  // Ids of the siblings right before and after `node` (empty when none).
  void NeighbourIds(const Bookmarks::CBookmarkNode& node, std::u16string& previous, std::u16string& next);
  // Adds the live sync nodes below `node` to the model's tree through its
  // checked add, depth first, siblings in order, with a node of the model
  // from `take` (null: the sync node is left out). A refused node's subtree
  // is not built. Iterative: a store may nest far deeper than the stack.
  using NodeSource = std::function<Bookmarks::CBookmarkNode*(const CSyncNode& child)>;
  void BuildBelow(Bookmarks::CBookmarkNode& node, const NodeSource& take);
  // BuildBelow with new nodes.
  void BuildChildren(Bookmarks::CBookmarkNode& node);

  IBookmarkModelPort* const model_;  // not owned
};

}  // namespace Sync
