// CSyncModel: the nodes of one data type for one user, kept in step with the
// user's store (through the owned local syncer) and with the cloud (through
// the owned cloud syncer, inert in this program).
//
// Every public operation takes the model's recursive mutex; the local syncer
// runs inside it. A caller that holds the bookmark model's mutex takes it
// first, always (the adapter does).
//
// Ownership: the model owns its nodes, the syncers and the indexes. Node
// pointers handed out stay valid until the node is purged, the model is
// cleared (UnloadUser) or destroyed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bookmarks/sync/cloud_syncer.h"
#include "bookmarks/sync/local_syncer.h"
#include "bookmarks/sync/sync_node.h"

namespace sw::sync {
class Checksum;
}  // namespace sw::sync
namespace pugi {
class xml_node;
}  // namespace pugi

namespace Sync {

class CTreeSyncAdapter;

inline constexpr int32_t kDataTypeBookmarks = 1;

// What FindAbnormal and DiagnoseNode find.
enum AbnormalType : int {
  kAbnormalNone = 0,
  kAbnormalParentNotFolder = 1,       // live node under an existing non-folder
  kAbnormalParentMissing = 2,         // live node under a missing or deleted parent
  kAbnormalDuplicateKey = 3,          // live nodes sharing a unique key
  kAbnormalEqualPosition = 4,         // live siblings sharing a position
  kAbnormalCycle = 5,                 // a parent chain that loops
  kAbnormalOrphanBranch = 6,          // a parent chain that ends in a missing id
};

// The nodes a repair changed, each once, in the order they were first changed.
class ChangedNodes {
 public:
  void Add(CSyncNode* node) {
    if (seen_.insert(node).second) order_.push_back(node);
  }
  const NodeList& nodes() const { return order_; }
  bool contains(const CSyncNode* node) const { return seen_.count(const_cast<CSyncNode*>(node)) != 0; }

 private:
  NodeList order_;
  std::unordered_set<CSyncNode*> seen_;
};

class CSyncModel : public ILocalSyncerOwner, public ICloudSyncerOwner {
 public:
  // `owner` (not owned) receives the load callbacks.
  CSyncModel(CTreeSyncAdapter* owner, int32_t data_type);
  virtual ~CSyncModel();
  CSyncModel(const CSyncModel&) = delete;
  CSyncModel& operator=(const CSyncModel&) = delete;

  // ---- Virtual operations.
  // The local syncer hands over the nodes it read and whether the read
  // succeeded; the model takes them over.
  void OnLoaded(OwnedNodes nodes, bool success) override;
  // Drops every index and destroys every node.
  virtual void Clear();
  virtual void IndexNode(CSyncNode* node);
  virtual void UnindexNode(CSyncNode* node);
  // The first inconsistency of the node set (an AbnormalType) with the nodes
  // it concerns in `out`; 0 when there is none.
  virtual int FindAbnormal(NodeList& out);
  virtual void RepairAbnormal(const NodeList& list, int type, ChangedNodes& changed);
  // Whether adding `node` would make the node set inconsistent.
  virtual bool IsInconsistentInsert(const CSyncNode& node);
  // The data type's repair of nodes sharing a unique key.
  virtual void RepairDuplicates(const NodeList& list, ChangedNodes& changed);
  // The first inconsistency around one node; diagnostics only.
  virtual int DiagnoseNode(const CSyncNode& node, NodeList& out);
  // The child elements of the XML dump.
  virtual void WriteXmlChildren(pugi::xml_node& element);
  // A new empty node of the model's kind, owned by the caller.
  std::unique_ptr<CSyncNode> NewNode() override;
  // A new id for `node` (its RegenerateId); nullopt when this model makes
  // none.
  virtual std::optional<std::u16string> NewNodeId(const CSyncNode& node);

  // ---- Users and the store.
  // Attaches the store at `path` (opened, restored or recreated) without loading it.
  bool SetUser(uint64_t user_id, const std::u16string& path);
  // Reads the attached store; the load callbacks run before this returns.
  bool Load();
  bool LoadUser(uint64_t user_id, const std::u16string& path);
  // Writes out what is pending, closes the store and drops every node.
  void UnloadUser();
  // Writes out what is pending and closes the store. False when the store
  // could not be closed or did not take every pending write.
  bool Close();

  // ---- Changes. The model takes ownership of the node given.
  void AddNode(std::unique_ptr<CSyncNode> node, const std::u16string& previous_id, const std::u16string& next_id);
  void UpdateNode(std::unique_ptr<CSyncNode> incoming);
  void MoveNode(std::unique_ptr<CSyncNode> incoming, const std::u16string& previous_id,
                const std::u16string& next_id);
  // `ids` in the order their rows are written (children before parents).
  void DeleteNodes(const std::vector<std::u16string>& ids);
  void ReorderNodes(const std::u16string& parent_id, const std::vector<std::u16string>& ids);

  // Grouped writes: between Begin and the matching End (they nest) changes
  // stay pending and the outermost End writes them all as one task.
  void BeginBatchedWrites();
  void EndBatchedWrites();

  // ---- Called by the local syncer with the outcome of one task entry.
  void OnTaskResult(const std::u16string& id, uint64_t task_number, bool success) override;

  // ---- Reads and the rest.
  std::u16string guid();
  // The same text, shared with every node that holds it.
  SharedText shared_guid();
  void ComputeChecksum(sw::sync::Checksum& out);
  bool LoadOtherStore(const std::u16string& path, OwnedNodes& out);
  bool Dump(const std::u16string& path);
  void SetLocalSyncEnabled(bool enabled);
  void SetCloudSyncEnabled(bool enabled);
  bool local_sync_enabled();
  bool cloud_sync_enabled();
  uint64_t user_id() override;
  int64_t sync_timestamp() override;
  void set_sync_timestamp(int64_t value);
  int32_t data_type() const override { return data_type_; }
  // The node with `id` (deleted ones included); null when none.
  CSyncNode* FindNode(const std::u16string& id);
  size_t node_count();
  // The whole node set in id order.
  NodeList AllNodes() override;

  std::recursive_mutex& mutex() { return mutex_; }
  CLocalSyncer& local_syncer() { return *local_syncer_; }
  CCloudSyncer& cloud_syncer() { return *cloud_syncer_; }

 protected:
  // The position for a node placed between the siblings with these ids.
  CUniquePosition PositionFor(const std::u16string& previous_id, const std::u16string& next_id);
  // True when a live node other than `self` and `allowed` carries one of `node`'s keys.
  bool KeyTaken(const CSyncNode& node, const CSyncNode* self, const CSyncNode* allowed);
  bool AnyKeyTaken(const std::vector<std::u16string>& keys, const CSyncNode* self, const CSyncNode* allowed);
  // Nodes other than `node` that are live and share one of its keys.
  NodeList LiveKeySharers(const CSyncNode& node);
  void MarkLocal(CSyncNode* node, bool flush);
  void MarkCloud(CSyncNode* node, bool flush);
  // Writes the pending list now, unless grouped writes are on.
  void FlushLocal();
  void SendCloud();
  // Inserts a loaded node without checks; false (node destroyed) when its id is taken.
  bool InsertLoaded(std::unique_ptr<CSyncNode> node);
  // Drops a deleted node whose writes are all done, and its row.
  void PurgeIfDone(CSyncNode* node);
  // Removes the node from the node set and the indexes and destroys it.
  void RemoveNode(CSyncNode* node);
  // Every node, sorted by id.
  NodeList NodesInIdOrder() const;

  CTreeSyncAdapter* const owner_;  // not owned
  const int32_t data_type_;
  // Every node by id. Walks whose order shows (dumps, checksums, repairs)
  // go through NodesInIdOrder.
  // Keyed by a view of each node's own id, which never changes while the
  // node is held here.
  std::unordered_map<std::u16string_view, std::unique_ptr<CSyncNode>> nodes_;
  // Keyed by a view of the first listed node's own copy of the key (in its
  // indexed_keys), which stays put while that node is indexed.
  std::unordered_map<std::u16string_view, NodeList> key_index_;
  // The node whose keys AddNode has just collected into its indexed_keys.
  const CSyncNode* keys_collected_for_ = nullptr;
  std::unique_ptr<CLocalSyncer> local_syncer_;
  bool local_sync_enabled_ = true;
  std::unique_ptr<CCloudSyncer> cloud_syncer_;
  bool cloud_sync_enabled_ = true;
  uint64_t user_id_ = 0;
  int64_t sync_timestamp_ = 0;
  SharedText guid_;
  int batch_depth_ = 0;
  // While a load runs, written tombstones stay in the model: a repair later
  // in the same load may still need them (a deleted folder whose children
  // are read in the second phase); the load drops them when it ends.
  bool loading_ = false;
  std::recursive_mutex mutex_;
};

}  // namespace Sync
