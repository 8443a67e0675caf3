/*
 * Translates between the bookmark tree and the sync model in both directions. A change
 * notification copies the bookmark node into a new sync node and, for adds and moves, passes the
 * ids of its neighbours along. The other way, BuildBelow walks the sync model's child sets; both
 * load phases and the rebuild use it and differ in where the bookmark nodes come from. OnFirstLoad
 * has to run before OnSecondLoad, which fills in below the top level it finds. ReadOtherStore
 * groups the rows it reads by itself and does not use those child sets.
 */
#include "bookmarks/sync/bookmark_sync_adapter.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/md5.h"
#include "base/trace.h"
#include "bookmarks/sync/bookmark_sync_model.h"
#include "bookmarks/sync/bookmark_sync_node.h"
#include "bookmarks/sync/cloud_syncer.h"
#include "bookmarks/sync/node_id.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace Sync {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Carries the creation time only; the sync node's update time has no counterpart among the fields
// set here.
BookmarkNodeFields FieldsOf(const CBookmarkSyncNode& node) {
  BookmarkNodeFields f;
  f.id = node.id;
  f.is_folder = node.is_folder();
  f.title = node.title;
  f.url = node.url;
  f.date_added = node.client_create_time;
  f.special_tag = node.special_tag;
  return f;
}

}  // namespace

CBookmarkSyncAdapter::CBookmarkSyncAdapter(IBookmarkModelPort* model) : model_(model) {
  base::WriteTrace(QV_TRACE_SITE(base::kTraceProcessStart), u"Enter CBookmarkSyncAdapter constructor",
                       base::kTraceThreadUi);
  // Made in the body, once model_ is set, because sync_model_ is a member of the base class and
  // cannot be in this initializer list.
  sync_model_ = std::make_unique<CBookmarkSyncModel>(this);
  base::WriteTrace(QV_TRACE_SITE(base::kTraceProcessStart), u"leave CBookmarkSyncAdapter constructor",
                       base::kTraceThreadUi);
}

CBookmarkSyncAdapter::~CBookmarkSyncAdapter() = default;

CBookmarkSyncModel& CBookmarkSyncAdapter::bookmark_sync_model() {
  // The cast holds because the constructor puts a CBookmarkSyncModel here.
  return static_cast<CBookmarkSyncModel&>(*sync_model_);
}

// ---- Store and user.

bool CBookmarkSyncAdapter::SetUser(uint64_t user_id, const std::u16string& store_path) {
  return sync_model_->SetUser(user_id, store_path);
}

bool CBookmarkSyncAdapter::Load() { return sync_model_->Load(); }

void CBookmarkSyncAdapter::UnloadUser() { sync_model_->UnloadUser(); }

bool CBookmarkSyncAdapter::LoadUser(uint64_t user_id, const std::u16string& store_path) {
  return sync_model_->LoadUser(user_id, store_path);
}

bool CBookmarkSyncAdapter::Close() { return sync_model_->Close(); }

void CBookmarkSyncAdapter::SetLocalSyncEnabled(bool enabled) { sync_model_->SetLocalSyncEnabled(enabled); }

void CBookmarkSyncAdapter::SetCloudSyncEnabled(bool enabled) { sync_model_->SetCloudSyncEnabled(enabled); }

bool CBookmarkSyncAdapter::DumpSyncModel(const std::u16string& path) { return sync_model_->Dump(path); }

// ---- Ids.

std::u16string CBookmarkSyncAdapter::GenerateNodeId(const Bookmarks::CBookmarkNode* node) {
  if (!node) return {};
  const BookmarkNodeText f = model_->GetNodeText(*node);
  CBookmarkSyncModel& model = bookmark_sync_model();
  // Held over the reads of guid and user and over the search, so that they all see one state of
  // the model. The id is not reserved: until a node with it is added, another call could draw it
  // too.
  Lock lock(model.mutex());
  const std::u16string guid = model.guid();
  const uint64_t user = model.user_id();
  // An id the model already carries would be refused by AddNode; draw again.
  std::u16string id;
  do {
    // Of these arguments only the random number differs from one pass to the next. NextRandom
    // locks the model's mutex again, which works because it is recursive.
    id = Sync::GenerateNodeId(guid, user, f.is_folder, f.title, f.url, model.NextRandom());
  } while (model.FindNode(id) != nullptr);
  return id;
}

// ---- Change notifications.

std::unique_ptr<CSyncNode> CBookmarkSyncAdapter::ToSyncNode(const Bookmarks::CBookmarkNode& node) {
  BookmarkNodeFields f = model_->GetNodeFields(node);
  auto out = std::make_unique<CBookmarkSyncNode>(f.is_folder ? kNodeTypeFolder : 0);
  out->id = std::move(f.id);
  out->title = std::move(f.title);
  out->url = std::move(f.url);
  out->special_tag = std::move(f.special_tag);
  out->client_create_time = f.date_added;
  // There is a single time to copy, so the update time starts out equal to the creation time.
  out->client_update_time = f.date_added;
  out->create_guid = sync_model_->shared_guid();
  out->update_guid = out->create_guid;
  const Bookmarks::CBookmarkNode* parent = model_->GetParent(node);
  // A node without a parent is filed under the root id.
  out->parent_id = parent ? model_->GetNodeId(*parent) : std::u16string(kRootId);
  return out;
}

// Finds the node by address, not by id. With four children and the node at index 2, previous is
// the id at index 1 and next the id at index 3; at index 3 next stays empty. Both stay empty when
// there is no parent or the parent does not list the node.
void CBookmarkSyncAdapter::NeighbourIds(const Bookmarks::CBookmarkNode& node, std::u16string& previous,
                                        std::u16string& next) {
  previous.clear();
  next.clear();
  const Bookmarks::CBookmarkNode* parent = model_->GetParent(node);
  if (!parent) return;
  const size_t count = model_->GetChildCount(*parent);
  // Searched from the end: appending is by far the most common change.
  for (size_t i = count; i-- > 0;) {
    if (model_->GetChild(*parent, i) != &node) continue;
    if (i > 0) previous = model_->GetNodeId(*model_->GetChild(*parent, i - 1));
    if (i + 1 < count) next = model_->GetNodeId(*model_->GetChild(*parent, i + 1));
    return;
  }
}

void CBookmarkSyncAdapter::OnNodeAdded(const Bookmarks::CBookmarkNode& node) {
  std::u16string previous, next;
  NeighbourIds(node, previous, next);
  sync_model_->AddNode(ToSyncNode(node), previous, next);
}

// Passes no neighbour ids, so a new place among the siblings has to be reported through
// OnNodeMoved or OnChildrenReordered.
void CBookmarkSyncAdapter::OnNodeChanged(const Bookmarks::CBookmarkNode& node) {
  sync_model_->UpdateNode(ToSyncNode(node));
}

void CBookmarkSyncAdapter::OnNodeMoved(const Bookmarks::CBookmarkNode& node) {
  std::u16string previous, next;
  NeighbourIds(node, previous, next);
  sync_model_->MoveNode(ToSyncNode(node), previous, next);
}

void CBookmarkSyncAdapter::OnNodesRemoved(const std::vector<const Bookmarks::CBookmarkNode*>& subtrees) {
  // Each subtree's ids children first (last child to first), then its root:
  // the reverse of a pre-order walk that takes children first to last.
  std::vector<std::u16string> ids;
  std::vector<const Bookmarks::CBookmarkNode*> stack;
  for (const Bookmarks::CBookmarkNode* subtree : subtrees) {
    if (!subtree) continue;
    // Where this subtree's ids begin. Reversing from here on leaves the ids of earlier subtrees in
    // their order.
    const size_t first = ids.size();
    stack.push_back(subtree);
    while (!stack.empty()) {
      const Bookmarks::CBookmarkNode* node = stack.back();
      stack.pop_back();
      ids.push_back(model_->GetNodeId(*node));
      // Pushed last to first so that the first child is popped next. For R with children A and B,
      // and C below A, the walk gives R, A, C, B, and the reversal B, C, A, R: no node comes
      // before its descendants.
      for (size_t i = model_->GetChildCount(*node); i-- > 0;) stack.push_back(model_->GetChild(*node, i));
    }
    std::reverse(ids.begin() + static_cast<std::ptrdiff_t>(first), ids.end());
  }
  // All subtrees go into one call; a list of nothing but null entries makes none.
  if (!ids.empty()) sync_model_->DeleteNodes(ids);
}

// Hands over the complete child order, not the difference from the old one.
void CBookmarkSyncAdapter::OnChildrenReordered(const Bookmarks::CBookmarkNode& parent) {
  std::vector<std::u16string> ids;
  const size_t count = model_->GetChildCount(parent);
  ids.reserve(count);
  for (size_t i = 0; i < count; ++i) ids.push_back(model_->GetNodeId(*model_->GetChild(parent, i)));
  sync_model_->ReorderNodes(model_->GetNodeId(parent), ids);
}

// ---- Grouped writes.

void CBookmarkSyncAdapter::OnExtensiveChangesBegin() { sync_model_->BeginBatchedWrites(); }

void CBookmarkSyncAdapter::OnExtensiveChangesEnd() { sync_model_->EndBatchedWrites(); }

void CBookmarkSyncAdapter::RaiseCloudBatchDepth() {
  // This call goes straight to the cloud syncer, which expects its caller to hold the sync model's
  // mutex.
  Lock lock(sync_model_->mutex());
  sync_model_->cloud_syncer().RaiseBatchDepth();
}

// The depth is a plain counter without a floor, so each call must pair with an earlier
// RaiseCloudBatchDepth.
void CBookmarkSyncAdapter::LowerCloudBatchDepth() {
  Lock lock(sync_model_->mutex());
  sync_model_->cloud_syncer().LowerBatchDepth();
}

// ---- Building the model's tree.

void CBookmarkSyncAdapter::BuildBelow(Bookmarks::CBookmarkNode& node, const NodeSource& take) {
  CBookmarkSyncModel& model = bookmark_sync_model();
  // One frame per folder being filled, with its sync children copied:
  // building never changes the sync model, but a set must not be walked
  // while anything could.
  struct Frame {
    Bookmarks::CBookmarkNode* parent;
    NodeList children;
    // Index of the next child to build; the walk resumes here once the subtree of the child before
    // it is done.
    size_t next = 0;
  };
  std::vector<Frame> stack;
  // Each sync node at most once, whatever its parent ids say.
  std::unordered_set<const CSyncNode*> built;
  auto open = [&](Bookmarks::CBookmarkNode& parent) {
    // Children are looked up by the bookmark node's id, so a node from `take` must carry the id of
    // its sync node, or its subtree is not found.
    const ChildSet* children = model.Children(model_->GetNodeId(parent));
    if (children && !children->empty()) stack.push_back({&parent, NodeList(children->begin(), children->end())});
  };
  open(node);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.size()) {
      stack.pop_back();
      continue;
    }
    // Advanced before any check, so a skipped child still moves the frame towards its end.
    const CSyncNode* child = frame.children[frame.next++];
    // Copied out because open() below may grow the stack and move its frames, after which `frame`
    // no longer refers to anything.
    Bookmarks::CBookmarkNode* parent = frame.parent;
    // A row carrying the root's own id would list the top level again.
    if (child->deleted || child->id == kRootId || !built.insert(child).second) continue;
    // Asked only for children that passed the checks above, hence at most once per sync node;
    // RebuildFromSyncModel relies on this when it takes nodes out of its map. A deleted child is
    // never opened, so live nodes below it are not reached through it.
    Bookmarks::CBookmarkNode* created = take(*child);
    // The new frame lies on top of the stack, so this node's subtree is finished before its next
    // sibling is built.
    if (created && model_->AddNodeChecked(*parent, created)) open(*created);
  }
}

void CBookmarkSyncAdapter::BuildChildren(Bookmarks::CBookmarkNode& node) {
  BuildBelow(node, [this](const CSyncNode& child) {
    // The cast relies on nodes being CBookmarkSyncNode, which is what ToSyncNode and
    // CBookmarkSyncModel::NewNode make.
    return model_->CreateDetachedNode(FieldsOf(static_cast<const CBookmarkSyncNode&>(child)));
  });
}

void CBookmarkSyncAdapter::OnFirstLoad(bool success) {
  Bookmarks::CBookmarkNode* root = model_->ReplaceRoot();
  if (root) BuildChildren(*root);
  // Reported even without a root or after a failed read, so the port gets its call either way.
  model_->OnTreeBuilt(success);
}

// If the tree holds a, b and c at the top and the sync model now lists a, b, c and d there, only d
// is created; then all four are filled.
void CBookmarkSyncAdapter::OnSecondLoad(bool success) {
  if (Bookmarks::CBookmarkNode* root = model_->GetRoot()) {
    // Repairs of the second phase can lift nodes to the top level (after
    // every node the first phase built); they join the tree there first.
    std::unordered_set<std::u16string> built;
    for (size_t i = 0, n = model_->GetChildCount(*root); i < n; ++i) {
      built.insert(model_->GetNodeId(*model_->GetChild(*root, i)));
    }
    CBookmarkSyncModel& model = bookmark_sync_model();
    if (const ChildSet* top = model.Children(kRootId)) {
      const NodeList list(top->begin(), top->end());
      for (const CSyncNode* node : list) {
        if (node->deleted || built.count(node->id) != 0) continue;
        Bookmarks::CBookmarkNode* created =
            model_->CreateDetachedNode(FieldsOf(static_cast<const CBookmarkSyncNode&>(*node)));
        if (created) model_->AddNodeChecked(*root, created);
      }
    }
    const size_t count = model_->GetChildCount(*root);
    std::vector<Bookmarks::CBookmarkNode*> children;
    children.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      children.push_back(model_->GetChild(*root, i));
    }
    // Runs after the late top-level nodes have joined, so that their subtrees are built as well.
    for (Bookmarks::CBookmarkNode* child : children) BuildChildren(*child);
  }
  model_->OnLoadComplete(success);
}

// Reuses the bookmark nodes whose ids are still live in the sync model. With a, b, b, c detached
// and a, c, d live, the second b is destroyed at once, a and c are refreshed and put back, d is
// created, and the remaining b is destroyed at the end.
void CBookmarkSyncAdapter::RebuildFromSyncModel() {
  model_->BeginExtensiveChanges();
  model_->Lock();
  {
    CBookmarkSyncModel& model = bookmark_sync_model();
    // Taken after the model's own lock, in the order used throughout, and released at the end of
    // this block, before that lock is.
    Lock lock(model.mutex());
    std::vector<Bookmarks::CBookmarkNode*> detached;
    model_->DetachAllBelowRoot(detached);
    std::unordered_map<std::u16string, Bookmarks::CBookmarkNode*> by_id;
    for (Bookmarks::CBookmarkNode* node : detached) {
      auto [it, inserted] = by_id.emplace(model_->GetNodeId(*node), node);
      // The first node with an id stays; a later one would have no place in the map and nobody to
      // free it.
      if (!inserted) model_->DestroyNode(node);
    }
    if (Bookmarks::CBookmarkNode* root = model_->GetRoot()) {
      // The model's node of a sync node is taken from the map when it is
      // there (refreshed), else made.
      BuildBelow(*root, [&](const CSyncNode& child) -> Bookmarks::CBookmarkNode* {
        const BookmarkNodeFields fields = FieldsOf(static_cast<const CBookmarkSyncNode&>(child));
        if (auto it = by_id.find(child.id); it != by_id.end()) {
          Bookmarks::CBookmarkNode* node = it->second;
          // Must leave the map here: whatever is still in it after the build is destroyed, and
          // this node is about to join the tree.
          by_id.erase(it);
          model_->SetNodeFields(*node, fields);
          return node;
        }
        return model_->CreateDetachedNode(fields);
      });
    }
    // Left over are nodes the build did not ask for, or all of them when there is no root.
    for (auto& [id, node] : by_id) model_->DestroyNode(node);
  }
  model_->Unlock();
  model_->EndExtensiveChanges();
}

// ---- Another store.

Bookmarks::CBookmarkNode* CBookmarkSyncAdapter::ReadOtherStore(const std::u16string& path) {
  // Owns the sync nodes for the whole call; the groups below hold plain pointers into it.
  OwnedNodes nodes;
  if (!sync_model_->LoadOtherStore(path, nodes)) return nullptr;

  // Siblings by parent id in sibling order; of two entries with the same
  // position and id, a live one replaces a deleted one.
  std::unordered_map<std::u16string, std::map<std::pair<CUniquePosition, std::u16string>, const CBookmarkSyncNode*>>
      groups;
  for (const auto& owned : nodes) {
    const auto* node = dynamic_cast<const CBookmarkSyncNode*>(owned.get());
    if (!node) continue;
    // The map orders by position first and by id between equal positions, which gives the sibling
    // order. A new slot starts out null.
    auto& slot = groups[node->parent_id][{node->position, node->id}];
    // Deleted then live ends with the live one, live then deleted keeps it, and of two live ones
    // the first stays.
    if (!slot || (slot->deleted && !node->deleted)) slot = node;
  }

  BookmarkNodeFields root_fields;
  root_fields.id = kRootId;
  root_fields.is_folder = true;
  Bookmarks::CBookmarkNode* root = model_->CreateDetachedNode(root_fields);
  if (!root) return nullptr;
  // Iterative, so that a deep or looping store cannot exhaust the stack: a
  // node is built at most once.
  std::unordered_map<std::u16string, bool> built;
  std::vector<std::pair<Bookmarks::CBookmarkNode*, std::u16string>> work{{root, kRootId}};
  // Marked beforehand so that a row with the root's id is not built inside the tree.
  built[kRootId] = true;
  while (!work.empty()) {
    // Taking the last folder first affects only which folder is filled next; siblings are appended
    // together in the loop below and keep their order.
    auto [parent, parent_id] = std::move(work.back());
    work.pop_back();
    auto group = groups.find(parent_id);
    if (group == groups.end()) continue;
    for (const auto& [key, child] : group->second) {
      // The deleted test comes first, so that a deleted row does not use up its id for a live row
      // elsewhere.
      if (child->deleted || !built.emplace(child->id, true).second) continue;
      BookmarkNodeFields fields = FieldsOf(*child);
      fields.special_tag.clear();
      Bookmarks::CBookmarkNode* created = model_->CreateDetachedNode(fields);
      if (!created) continue;
      model_->AppendChild(*parent, created);
      // Only folders created here are queued, so rows whose parent is a bookmark, deleted or
      // absent are left out.
      if (child->is_folder()) work.emplace_back(created, child->id);
    }
  }
  return root;
}

}  // namespace Sync
