/*
 * Keeps a bookmark tree in which each parent owns its children, and runs a sync adapter against
 * it. Calls go both ways: the editing methods change the tree and then notify the adapter, while
 * the adapter reads and builds the tree through the port methods. Nodes cross the port as raw
 * pointers, so ownership changes hands at creation, attachment and detachment. A depth counter
 * folds nested extensive changes into one begin and one end.
 */
#include "bookmarks/sync/fake_bookmark_model.h"

#include <algorithm>

#include "bookmarks/sync/sync_node.h"
#include "platform/text.h"

namespace Bookmarks {

// Each node's children are moved to the list before the node itself dies, so the nested destructor
// call finds none and the recursion never gets deeper than one level.
CBookmarkNode::~CBookmarkNode() {
  std::vector<std::unique_ptr<CBookmarkNode>> doomed = std::move(children);
  while (!doomed.empty()) {
    std::unique_ptr<CBookmarkNode> node = std::move(doomed.back());
    doomed.pop_back();
    for (auto& child : node->children) doomed.push_back(std::move(child));
    node->children.clear();
  }
}

size_t CBookmarkNode::IndexOf(const CBookmarkNode* child) const {
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].get() == child) return i;
  }
  // The child count means "not found". Move and Reorder use the result as an index without
  // checking it, so they need a real child.
  return children.size();
}

}  // namespace Bookmarks

namespace qvtest {

FakeBookmarkModel::FakeBookmarkModel() : adapter_(std::make_unique<Sync::CBookmarkSyncAdapter>(this)) {}

// Drops the adapter while the tree and the port methods it may call are still there.
FakeBookmarkModel::~FakeBookmarkModel() { adapter_.reset(); }

bool FakeBookmarkModel::Open(const std::u16string& store_path, uint64_t user_id) {
  // User 0 is set and loaded in two steps; any other user goes through the single call that
  // SwitchUser also uses.
  if (user_id != 0) return adapter_->LoadUser(user_id, store_path);
  adapter_->SetUser(0, store_path);
  return adapter_->Load();
}

bool FakeBookmarkModel::SwitchUser(uint64_t user_id, const std::u16string& store_path) {
  BeginExtensive();
  // The old tree goes before the unload, so GetRoot returns null meanwhile. The closing
  // EndExtensive runs whether or not the load succeeds, which keeps the depth balanced.
  root_.reset();
  adapter_->UnloadUser();
  const bool ok = adapter_->LoadUser(user_id, store_path);
  EndExtensive();
  return ok;
}

// The caller owns the result until it passes it to AppendChild, AddNodeChecked or DestroyNode.
CBookmarkNode* FakeBookmarkModel::CreateDetachedNode(const Sync::BookmarkNodeFields& fields) {
  auto* node = new CBookmarkNode();
  node->fields = fields;
  return node;
}

void FakeBookmarkModel::AppendChild(CBookmarkNode& parent, CBookmarkNode* child) {
  child->parent = &parent;
  parent.children.emplace_back(child);
}

// The previous tree is deleted here, so node pointers into it become invalid.
CBookmarkNode* FakeBookmarkModel::ReplaceRoot() {
  root_ = std::make_unique<CBookmarkNode>();
  root_->fields.id = Sync::kRootId;
  root_->fields.is_folder = true;
  return root_.get();
}

bool FakeBookmarkModel::AddNodeChecked(CBookmarkNode& parent, CBookmarkNode* node) {
  // Ownership is taken first, so a refused node is deleted on return and the caller must not touch
  // it after false.
  std::unique_ptr<CBookmarkNode> owned(node);
  if (!parent.is_folder()) return false;
  for (const auto& c : parent.children) {
    if (c->is_folder() != node->is_folder()) continue;
    // Folders clash by title and bookmarks by URL, among direct children of the same kind only.
    // Two bookmarks with one title but different URLs are both accepted.
    if (node->is_folder() ? c->fields.title == node->fields.title : c->fields.url == node->fields.url) return false;
  }
  Insert(&parent, parent.children.size(), std::move(owned));
  return true;
}

// Hands every node below the root to the caller, who then owns it, with no parent and no children.
// A node comes out before its descendants and siblings come out last to first: a[b] c gives c, a,
// b.
void FakeBookmarkModel::DetachAllBelowRoot(std::vector<CBookmarkNode*>& out) {
  if (!root_) return;
  std::vector<std::unique_ptr<CBookmarkNode>> stack;
  for (auto& c : root_->children) stack.push_back(std::move(c));
  root_->children.clear();
  while (!stack.empty()) {
    std::unique_ptr<CBookmarkNode> node = std::move(stack.back());
    stack.pop_back();
    for (auto& c : node->children) stack.push_back(std::move(c));
    node->children.clear();
    node->parent = nullptr;
    out.push_back(node.release());
  }
}

void FakeBookmarkModel::OnTreeBuilt(bool success) {
  ++tree_built_calls;
  last_load_success = success;
}

void FakeBookmarkModel::OnLoadComplete(bool success) {
  ++load_complete_calls;
  last_load_success = success;
}

// The index may be anything from 0 to the child count. No notification is sent from here; the
// callers do that once the node is in place.
CBookmarkNode* FakeBookmarkModel::Insert(CBookmarkNode* parent, size_t index, std::unique_ptr<CBookmarkNode> node) {
  node->parent = parent;
  CBookmarkNode* raw = node.get();
  parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(index), std::move(node));
  return raw;
}

CBookmarkNode* FakeBookmarkModel::AddFolder(CBookmarkNode* parent, size_t index, const std::u16string& title,
                                            int64_t date, const std::u16string& id) {
  auto node = std::make_unique<CBookmarkNode>();
  node->fields.is_folder = true;
  node->fields.title = title;
  node->fields.date_added = date;
  // The title and date are filled in first because the generator is given the node, and the id
  // must be set before OnNodeAdded reports it.
  node->fields.id = id.empty() ? adapter_->GenerateNodeId(node.get()) : id;
  CBookmarkNode* raw = Insert(parent, index, std::move(node));
  adapter_->OnNodeAdded(*raw);
  return raw;
}

CBookmarkNode* FakeBookmarkModel::AddUrl(CBookmarkNode* parent, size_t index, const std::u16string& title,
                                         const std::u16string& url, int64_t date, const std::u16string& id) {
  auto node = std::make_unique<CBookmarkNode>();
  node->fields.title = title;
  node->fields.url = url;
  node->fields.date_added = date;
  node->fields.id = id.empty() ? adapter_->GenerateNodeId(node.get()) : id;
  CBookmarkNode* raw = Insert(parent, index, std::move(node));
  adapter_->OnNodeAdded(*raw);
  return raw;
}

void FakeBookmarkModel::SetTitle(CBookmarkNode* node, const std::u16string& title) {
  node->fields.title = title;
  adapter_->OnNodeChanged(*node);
}

void FakeBookmarkModel::Move(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) {
  CBookmarkNode* old_parent = node->parent;
  const size_t old_index = old_parent->IndexOf(node);
  std::unique_ptr<CBookmarkNode> owned = std::move(old_parent->children[old_index]);
  old_parent->children.erase(old_parent->children.begin() + static_cast<std::ptrdiff_t>(old_index));
  // The index counts positions before the node was taken out, so a later target in the same parent
  // shifts down by one. In a b c, moving a to 2 gives b a c, and moving it to 3 gives b c a.
  if (new_parent == old_parent && index > old_index) --index;
  Insert(new_parent, index, std::move(owned));
  adapter_->OnNodeMoved(*node);
}

void FakeBookmarkModel::Remove(CBookmarkNode* parent, size_t index) {
  std::unique_ptr<CBookmarkNode> owned = std::move(parent->children[index]);
  parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(index));
  owned->parent = nullptr;
  // The removed node, with its subtree still attached, stays alive until this call returns and is
  // then deleted.
  adapter_->OnNodesRemoved({owned.get()});
}

// Takes the listed children out one by one, looking up each index afresh because every erase
// shifts the rest, then appends them. Children not listed end up in front: a b c with the order c,
// a becomes b c a.
void FakeBookmarkModel::Reorder(CBookmarkNode* parent, const std::vector<CBookmarkNode*>& order) {
  std::vector<std::unique_ptr<CBookmarkNode>> taken;
  for (CBookmarkNode* n : order) {
    const size_t i = parent->IndexOf(n);
    taken.push_back(std::move(parent->children[i]));
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (auto& n : taken) parent->children.push_back(std::move(n));
  adapter_->OnChildrenReordered(*parent);
}

void FakeBookmarkModel::BeginExtensive() {
  // Only the outermost begin and its matching end reach the adapter.
  if (extensive_depth_++ == 0) adapter_->OnExtensiveChangesBegin();
}

void FakeBookmarkModel::EndExtensive() {
  if (--extensive_depth_ == 0) adapter_->OnExtensiveChangesEnd();
}

std::string FakeBookmarkModel::Describe(const CBookmarkNode* node) const {
  if (!node) node = root_.get();
  if (!node) return "<no root>";
  std::string out;
  for (const auto& c : node->children) {
    if (!out.empty()) out += ' ';
    out += text::ToUtf8(c->fields.title);
    if (c->is_folder()) out += "[" + Describe(c.get()) + "]";
  }
  return out;
}

// Searches depth first and returns the first match, so a child of an earlier sibling wins over a
// later sibling. The starting node itself is not compared.
CBookmarkNode* FakeBookmarkModel::FindByTitle(const std::u16string& title, CBookmarkNode* from) {
  if (!from) from = root_.get();
  if (!from) return nullptr;
  for (const auto& c : from->children) {
    if (c->fields.title == title) return c.get();
    if (CBookmarkNode* found = FindByTitle(title, c.get())) return found;
  }
  return nullptr;
}

}  // namespace qvtest
