/*
 * Keeps the nodes indexed by parent as well as by id, and uses that index to find and mend faults
 * in the tree. FindAbnormal reports one fault with a list of nodes whose order RepairAbnormal
 * relies on, and RepairLoop alternates the two until nothing is found, then marks the changed
 * nodes for upload and local writing. OnLoaded runs that loop twice, first over the top level
 * alone and then over the whole tree. Children sit in sets ordered by position and id, so a node
 * must be unindexed before its parent, position or id changes and indexed again afterwards.
 */
#include "bookmarks/sync/tree_sync_model.h"

#include <algorithm>
#include <deque>
#include <unordered_set>
#include <utility>

#include "bookmarks/sync/cloud_syncer.h"
#include "bookmarks/sync/local_syncer.h"
#include "bookmarks/sync/sync_adapter.h"

namespace Sync {

using Lock = std::lock_guard<std::recursive_mutex>;

void CTreeSyncModel::Clear() {
  Lock lock(mutex_);
  parent_index_.clear();
  CSyncModel::Clear();
}

void CTreeSyncModel::IndexNode(CSyncNode* node) {
  CSyncModel::IndexNode(node);
  parent_index_[node->parent_id].insert(node);
}

// Looks the node up by its current parent, position and id, so it must run while these still hold
// the values it was indexed with. An emptied set is dropped, which lets Children answer null for a
// parent without children.
void CTreeSyncModel::UnindexNode(CSyncNode* node) {
  CSyncModel::UnindexNode(node);
  auto it = parent_index_.find(node->parent_id);
  if (it == parent_index_.end()) return;
  it->second.erase(node);
  if (it->second.empty()) parent_index_.erase(it);
}

// The lock ends with the call, so a caller that shares the model between threads must hold the
// mutex itself for as long as it uses the set.
const ChildSet* CTreeSyncModel::Children(const std::u16string& parent_id) {
  Lock lock(mutex_);
  auto it = parent_index_.find(parent_id);
  return it == parent_index_.end() ? nullptr : &it->second;
}

namespace {

// The first sibling whose position is not below `position`.
ChildSet::const_iterator FirstAtOrAfter(const ChildSet& siblings, const CUniquePosition& position) {
  CSyncNode probe(0);  // the smallest id: before every sibling of that position
  probe.position = position;
  return siblings.lower_bound(&probe);
}

}  // namespace

// Equality is that of Compare, so [0x05] clashes with [0x05, 0x00]. Tombstones and the node itself
// do not count, so a node already indexed can be tested too.
bool CTreeSyncModel::IsInconsistentInsert(const CSyncNode& node) {
  const ChildSet* siblings = Children(node.parent_id);
  if (!siblings) return false;
  for (auto it = FirstAtOrAfter(*siblings, node.position); it != siblings->end(); ++it) {
    if ((*it)->position.Compare(node.position) != 0) break;
    if (!(*it)->deleted && *it != &node) return true;
  }
  return false;
}

NodeList CTreeSyncModel::LiveSamePosition(const CSyncNode& node) {
  NodeList out;
  const ChildSet* siblings = Children(node.parent_id);
  if (!siblings) return out;
  for (auto it = FirstAtOrAfter(*siblings, node.position); it != siblings->end(); ++it) {
    if ((*it)->position.Compare(node.position) != 0) break;
    if (!(*it)->deleted) out.push_back(*it);
  }
  return out;
}

bool CTreeSyncModel::HasLiveChild(const CSyncNode& node) {
  const ChildSet* children = Children(node.id);
  if (!children) return false;
  return std::any_of(children->begin(), children->end(), [](const CSyncNode* c) { return !c->deleted; });
}

// Walks breadth first from the root and stops at the first fault, so parents are checked before
// their children. Nodes the walk never meets are examined only when everything reachable is in
// order.
int CTreeSyncModel::FindAbnormal(NodeList& out) {
  out.clear();
  std::unordered_set<const CSyncNode*> unreached;
  unreached.reserve(nodes_.size());
  for (const auto& [id, node] : nodes_) unreached.insert(node.get());

  std::deque<CSyncNode*> queue;
  auto enqueue_children = [&](const std::u16string& parent_id) {
    if (const ChildSet* children = Children(parent_id)) queue.insert(queue.end(), children->begin(), children->end());
  };
  enqueue_children(kRootId);
  while (!queue.empty()) {
    CSyncNode* node = queue.front();
    queue.pop_front();
    unreached.erase(node);
    // Tombstones are not checked themselves, but their children are still queued below; that is
    // how a live node under a deleted folder comes to light.
    if (!node->deleted && !node->is_top_level()) {
      const CSyncNode* parent = FindNode(node->parent_id);
      if (!parent || parent->deleted) {
        out.push_back(node);
        return kAbnormalParentMissing;
      }
      if (!parent->is_folder()) {
        out.push_back(node);
        return kAbnormalParentNotFolder;
      }
    }
    if (!node->deleted) {
      NodeList sharers = LiveKeySharers(*node);
      if (!sharers.empty()) {
        out = std::move(sharers);
        out.push_back(node);
        return kAbnormalDuplicateKey;
      }
      NodeList same = LiveSamePosition(*node);
      // The node itself is in the list, so one entry means no clash. The repair leaves the first
      // entry where it is, so the sibling with the oldest update keeps its position; the id
      // settles ties.
      if (same.size() > 1) {
        std::sort(same.begin(), same.end(), [](const CSyncNode* a, const CSyncNode* b) {
          if (a->client_update_time != b->client_update_time) return a->client_update_time < b->client_update_time;
          return a->id < b->id;
        });
        // The next greater sibling, deleted or not, goes last as the upper bound for the new
        // positions.
        const ChildSet& siblings = parent_index_[node->parent_id];
        for (auto it = FirstAtOrAfter(siblings, node->position); it != siblings.end(); ++it) {
          if ((*it)->position.Compare(node->position) > 0) {
            same.push_back(*it);
            break;
          }
        }
        out = std::move(same);
        return kAbnormalEqualPosition;
      }
    }
    enqueue_children(node->id);
  }
  if (unreached.empty()) return kAbnormalNone;

  // Follow one unreached node up its parent chain (the smallest id, so the
  // outcome does not depend on hashing). Such a chain can neither reach the
  // root nor a reached node: it loops, or it ends in an id nobody carries.
  const CSyncNode* start = *std::min_element(unreached.begin(), unreached.end(),
                                             [](const CSyncNode* a, const CSyncNode* b) { return a->id < b->id; });
  // With A under B and B under A the list is A, B and the result a cycle; with B under an unknown
  // id the same list is an orphan branch.
  std::unordered_set<const CSyncNode*> on_chain;
  CSyncNode* cur = FindNode(start->id);
  while (true) {
    out.push_back(cur);
    on_chain.insert(cur);
    CSyncNode* parent = FindNode(cur->parent_id);
    if (!parent) return kAbnormalOrphanBranch;
    if (on_chain.count(parent) != 0) return kAbnormalCycle;
    cur = parent;
  }
}

void CTreeSyncModel::MoveToEndOf(CSyncNode* node, const std::u16string& folder_id, ChangedNodes& changed) {
  // Unindexing comes before the siblings are fetched: a node already in this folder would
  // otherwise count as its own last sibling, and the fetched set could be erased. After a last
  // sibling at [0x05] the node gets [0x06], in an empty folder [0x01].
  UnindexNode(node);
  const ChildSet* siblings = Children(folder_id);
  node->parent_id = folder_id;
  node->position = (siblings && !siblings->empty()) ? CUniquePosition::PositionAfter((*siblings->rbegin())->position)
                                                   : CUniquePosition::InitialPosition();
  IndexNode(node);
  changed.Add(node);
}

void CTreeSyncModel::MoveToTopLevel(CSyncNode* node, ChangedNodes& changed) { MoveToEndOf(node, kRootId, changed); }

void CTreeSyncModel::RepairAbnormal(const NodeList& list, int type, ChangedNodes& changed) {
  if (list.empty()) return;
  switch (type) {
    case kAbnormalParentNotFolder:
    case kAbnormalCycle:
    case kAbnormalOrphanBranch:
      MoveToTopLevel(list.front(), changed);
      return;
    // Example: live C under deleted B under deleted top-level A revives B, then A, and stops
    // there. The sibling order ignores the deleted flag, so the parent index needs no update.
    case kAbnormalParentMissing: {
      // Revive deleted ancestors up to the first live one; a missing or
      // non-folder ancestor ends the walk with the walked node at the top.
      CSyncNode* cur = list.front();
      std::unordered_set<const CSyncNode*> walked;
      while (!cur->is_top_level() && walked.insert(cur).second) {
        CSyncNode* parent = FindNode(cur->parent_id);
        if (!parent || !parent->is_folder()) {
          MoveToTopLevel(cur, changed);
          return;
        }
        if (!parent->deleted) return;
        parent->deleted = false;
        changed.Add(parent);
        cur = parent;
      }
      // A walk that comes back to a node already walked runs in a loop;
      // lifting the node ends it.
      if (!cur->is_top_level()) MoveToTopLevel(cur, changed);
      return;
    }
    case kAbnormalDuplicateKey:
      RepairDuplicates(list, changed);
      return;
    case kAbnormalEqualPosition: {
      // The list: the equal-position siblings in order, then the next
      // sibling with a greater position when there is one.
      NodeList same = list;
      const CSyncNode* next = nullptr;
      // Only a last entry with a greater position is the upper bound; otherwise the whole list is
      // to be spread.
      if (same.size() > 1 && same.back()->position.Compare(same.front()->position) > 0) {
        next = same.back();
        same.pop_back();
      }
      const CUniquePosition next_position = next ? next->position : CUniquePosition();
      // Each node is placed after the already moved one before it. Three siblings at [0x05] with
      // the next at [0x06] become [0x05], [0x05, 0x80] and [0x05, 0xC0]; with no next sibling they
      // become [0x05], [0x06] and [0x07].
      for (size_t i = 1; i < same.size(); ++i) {
        CSyncNode* node = same[i];
        const CUniquePosition previous = same[i - 1]->position;
        UnindexNode(node);
        node->position = next ? CUniquePosition::Between(previous, next_position, 2)
                              : CUniquePosition::PositionAfter(previous);
        IndexNode(node);
        changed.Add(node);
      }
      return;
    }
    default:
      return;
  }
}

void CTreeSyncModel::RepairLoop(const NodeList& extra_cloud) {
  ChangedNodes changed;
  NodeList found;
  // Every repair mends the fault it was given, so the loop ends; the bound
  // only guards against a data shape no repair foresaw.
  size_t rounds_left = 8 * nodes_.size() + 16;
  for (int type = FindAbnormal(found); type != kAbnormalNone && rounds_left-- > 0; type = FindAbnormal(found)) {
    RepairAbnormal(found, type, changed);
  }
  // Marking waits until the loop has ended, so nodes go out in their final state and not in one
  // between two repairs. The extra nodes get only the cloud mark here.
  for (CSyncNode* node : changed.nodes()) MarkCloud(node, false);
  for (CSyncNode* node : extra_cloud) MarkCloud(node, false);
  SendCloud();
  for (CSyncNode* node : changed.nodes()) MarkLocal(node, false);
  FlushLocal();
}

// The owner gets both callbacks even on failure, when no node is inserted. They run under the
// lock, which is recursive, so the owner may call back into the model on the same thread.
void CTreeSyncModel::OnLoaded(OwnedNodes nodes, bool success) {
  Lock lock(mutex_);
  OwnedNodes top, deeper;
  for (auto& node : nodes) {
    if (!node) continue;
    (node->is_top_level() ? top : deeper).push_back(std::move(node));
  }
  loading_ = true;
  if (success) {
    // The deeper nodes are not in the model yet, so this first repair sees and changes top-level
    // nodes only.
    for (auto& node : top) InsertLoaded(std::move(node));
    RepairLoop({});
  }
  if (owner_) owner_->OnFirstLoad(success);

  if (success) {
    for (auto& node : deeper) InsertLoaded(std::move(node));
    NodeList extra;
    for (CSyncNode* node : NodesInIdOrder()) {
      // Uploads left pending are taken up again, up to a retry count of 4; from 5 on they are not
      // added here.
      if (node->cloud_sync_status == 1 && node->cloud_retry <= 4) extra.push_back(node);
    }
    RepairLoop(extra);
    // Tombstones the cloud no longer needs leave the model and the store.
    NodeList done;
    // This follows the repair because a deleted folder with a live child is revived there and must
    // not be dropped as a tombstone.
    for (CSyncNode* node : NodesInIdOrder()) {
      // A tombstone whose write failed stays (it is still on the pending list).
      if (node->deleted && node->cloud_sync_status == 0 && node->local_sync_status == 0) done.push_back(node);
    }
    for (CSyncNode* node : done) {
      local_syncer_->DeleteRow(*node);
      RemoveNode(node);
    }
  }
  loading_ = false;
  if (owner_) owner_->OnSecondLoad(success);
}

// Checks one node and its surroundings instead of the whole tree. Only the id of the argument is
// used; the model's own node is examined, and an unknown id counts as no fault.
int CTreeSyncModel::DiagnoseNode(const CSyncNode& node_in, NodeList& out) {
  Lock lock(mutex_);
  out.clear();
  CSyncNode* node = FindNode(node_in.id);
  if (!node) return kAbnormalNone;

  // The chain up to the root.
  std::unordered_set<const CSyncNode*> chain{node};
  // The walked nodes are the result only if the chain breaks or loops; once it reaches the top
  // level they are discarded. Past this point a node below the top level is known to have a
  // parent.
  for (CSyncNode* cur = node; !cur->is_top_level();) {
    out.push_back(cur);
    CSyncNode* parent = FindNode(cur->parent_id);
    if (!parent) return kAbnormalOrphanBranch;
    if (!chain.insert(parent).second) return kAbnormalCycle;
    cur = parent;
  }
  out.clear();

  const CSyncNode* parent = node->is_top_level() ? nullptr : FindNode(node->parent_id);
  // The fault is seen from both ends: a live node under a deleted parent, or a deleted folder
  // above a live child. Either way the list holds the examined node, not the child.
  if ((!node->deleted && !node->is_top_level() && (!parent || parent->deleted)) ||
      (node->deleted && node->is_folder() && HasLiveChild(*node))) {
    out.push_back(node);
    return kAbnormalParentMissing;
  }
  if ((!node->deleted && parent && !parent->is_folder()) || (!node->is_folder() && HasLiveChild(*node))) {
    out.push_back(node);
    return kAbnormalParentNotFolder;
  }
  if (!node->deleted) {
    NodeList sharers = LiveKeySharers(*node);
    if (!sharers.empty()) {
      out = std::move(sharers);
      out.push_back(node);
      return kAbnormalDuplicateKey;
    }
    // This list stays in sibling order and names no following sibling, unlike the one FindAbnormal
    // makes.
    NodeList same = LiveSamePosition(*node);
    if (same.size() > 1) {
      out = std::move(same);
      return kAbnormalEqualPosition;
    }
  }
  return kAbnormalNone;
}

}  // namespace Sync
