/*
 * Keeps the bookmark tree in memory and carries out edits on it, holding three things in step: the
 * tree, which owns the nodes, the index from URL to nodes, and the sync adapter. An edit takes the
 * recursive lock, checks its arguments, changes tree and index, tells the adapter and then the
 * observers, still under the lock. Imports arrive as detached trees and are merged through the
 * ordinary add calls. The adapter works back through the port methods near the end, which build
 * the tree and mark it loaded; inserts are refused until then. The free functions at the end
 * manage the one process-wide model.
 */
#include "bookmarks/model/bookmark_model.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "base/data_manager.h"
#include "base/trace.h"
#include "base/usage.h"
#include "bookmarks/model/bookmark_io.h"
#include "bookmarks/sync/bookmark_sync_adapter.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/setting_batch.h"
#include "settings/setting_manager.h"

namespace Bookmarks {
namespace {

// Usage-report keys of category 513.
constexpr int kReportUrlAdded = 1;
constexpr int kReportUrlAddedUrl = 2;
constexpr int kReportImportOk = 101;
constexpr int kReportImportSource = 102;
constexpr int kReportSwitchMerged = 103;
constexpr int kReportExportOk = 201;
constexpr int kReportUrlRemoved = 301;
constexpr int kReportUrlRemovedUrl = 302;
constexpr int kReportChanged = 401;
constexpr int kReportMoved = 402;
constexpr int kReportFolderAdded = 403;
constexpr int kReportSwitchFailed = 501;
constexpr int kReportLoadFailed = 502;
constexpr int kReportFailureValue = 999;

constexpr char16_t kDoneSetting[] = u"trellum.bookmark_done";
constexpr uint32_t kTraceThresholdMs = 100;

using Guard = std::lock_guard<std::recursive_mutex>;

// The flag and the address travel in one batch, so that they arrive as one report and can be
// matched.
void ReportUrl(int flag_key, int url_key, const std::u16string& url) {
  base::BatchReporter batch;
  batch.AddInt(flag_key, 1);
  batch.AddText(url_key, url);
  batch.Send(kUsageCategory);
}

// Pre-order walk from `node`, children in order; stops when `visit` says so.
template <typename Visit>
CBookmarkNode* FindPreOrder(CBookmarkNode* node, Visit visit) {
  if (!node) return nullptr;
  // An explicit stack in place of recursion: the depth of the tree costs no call stack.
  std::vector<CBookmarkNode*> stack{node};
  while (!stack.empty()) {
    CBookmarkNode* n = stack.back();
    stack.pop_back();
    if (visit(n)) return n;
    // Pushed last to first, so that the first child is on top and comes out next. With children A,
    // B, C the walk visits A and all below it before it reaches B.
    for (size_t i = n->child_count(); i-- > 0;) stack.push_back(n->GetChild(i));
  }
  return nullptr;
}

// An empty needle matches every text, so a search for nothing lists nodes from the root on until
// the limit is reached.
bool ContainsNoCase(const std::u16string& haystack, const std::u16string& needle) {
  if (needle.empty()) return true;
  return text::ToLower(haystack).find(text::ToLower(needle)) != std::u16string::npos;
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

CBookmarkModel::CBookmarkModel() {
  base::WriteTrace(QV_TRACE_SITE(base::kTraceProcessStart), u"Enter CBookmarkModel constructor",
                       base::kTraceThreadUi);
  // The adapter reaches the model only through this interface: the port methods near the end of
  // the file, with which it reads nodes, builds the tree and reports a finished load.
  adapter_ = std::make_unique<Sync::CBookmarkSyncAdapter>(static_cast<Sync::IBookmarkModelPort*>(this));
  base::WriteTrace(QV_TRACE_SITE(base::kTraceProcessStart), u"leave CBookmarkModel constructor",
                       base::kTraceThreadUi);
}

CBookmarkModel::~CBookmarkModel() {
  // Told while tree, index and adapter all still stand, so an observer can take a last look at the
  // model.
  for (auto* o : ObserversCopy()) o->OnModelBeingDestroyed(this);
  // The adapter (with the sync model and its store) goes before the tree it
  // mirrors; the index holds pointers into the tree and goes with it.
  adapter_.reset();
  url_index_.clear();
  observers_.clear();
  root_.reset();
}

void CBookmarkModel::Init() {
  base::WriteTrace(QV_TRACE_SITE(base::kTraceProcessStart), u"Enter CBookmarkModel init",
                       base::kTraceThreadUi);
  InitWithStore(0, BookmarkStorePath(0));
}

// Only names the user and the store to the adapter; the nodes come with Load. The user id is kept
// whatever SetUser answers.
bool CBookmarkModel::InitWithStore(uint64_t user_id, const std::u16string& store_path) {
  Guard lock(mutex_);
  user_id_ = user_id;
  return adapter_->SetUser(user_id, store_path);
}

bool CBookmarkModel::Close() {
  Guard lock(mutex_);
  return adapter_->Close();
}

bool CBookmarkModel::Load() {
  Guard lock(mutex_);
  return adapter_->Load();
}

// Polls without taking the lock, so that a load on another thread can get it. A failed load ends
// the wait too, since OnLoadComplete sets the flag either way. A load must have been started, or
// the loop does not end.
void CBookmarkModel::WaitUntilLoaded() {
  while (!loaded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// For callers that keep node pointers over several calls. The mutex is recursive, so the model's
// own methods still work on the thread that holds it; each Lock needs its own Unlock.
void CBookmarkModel::Lock() { mutex_.lock(); }
void CBookmarkModel::Unlock() { mutex_.unlock(); }

uint64_t CBookmarkModel::user_id() {
  Guard lock(mutex_);
  return user_id_;
}

void CBookmarkModel::AssignNodeId(CBookmarkNode& node) {
  Guard lock(mutex_);
  node.set_id(adapter_->GenerateNodeId(&node));
}

// ---------------------------------------------------------------- observers

void CBookmarkModel::AddObserver(IBookmarkModelObserver* observer) {
  Guard lock(mutex_);
  // Null and repeated registrations are ignored, so one observer gets one call per event.
  if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void CBookmarkModel::RemoveObserver(IBookmarkModelObserver* observer) {
  Guard lock(mutex_);
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Notices loop over this copy, so an observer may add or remove observers from within its call
// without upsetting the loop. A round under way still goes to those it started with, so an
// observer must outlive the round in which it is removed.
std::vector<IBookmarkModelObserver*> CBookmarkModel::ObserversCopy() const {
  Guard lock(mutex_);
  return observers_;
}

// ---------------------------------------------------------------- reads

bool CBookmarkModel::IsTreeBuilt() { return tree_built_; }
bool CBookmarkModel::IsLoaded() { return loaded_; }
// The model stays the owner. The pointer is stale once ReplaceRoot or a user switch has dropped
// the tree.
CBookmarkNode* CBookmarkModel::GetRoot() { return root_.get(); }
bool CBookmarkModel::IsRoot(const CBookmarkNode* node) { return node && node == root_.get(); }
bool CBookmarkModel::IsDoingExtensiveChanges() { return extensive_depth_ > 0; }

// The index holds URL nodes only, so a tree made up of nothing but folders counts as having no
// bookmarks.
bool CBookmarkModel::HasBookmarks() {
  Guard lock(mutex_);
  return !url_index_.empty();
}

bool CBookmarkModel::IsBookmarked(const std::u16string& url) {
  Guard lock(mutex_);
  return !url_index_.Find(url).empty();
}

CBookmarkNode* CBookmarkModel::GetNodeById(const std::u16string& id) {
  Guard lock(mutex_);
  return FindPreOrder(root_.get(), [&](CBookmarkNode* n) { return n->id() == id; });
}

// Appends to `out` and leaves what it already holds. The nodes still belong to the tree.
void CBookmarkModel::GetNodesByUrl(const std::u16string& url, std::vector<CBookmarkNode*>& out) {
  Guard lock(mutex_);
  const auto& nodes = url_index_.Find(url);
  out.insert(out.end(), nodes.begin(), nodes.end());
}

void CBookmarkModel::Search(const std::u16string& needle, size_t max_count, std::vector<CBookmarkNode*>& out) {
  Guard lock(mutex_);
  FindPreOrder(root_.get(), [&](CBookmarkNode* n) {
    // The limit counts what the caller had in `out` before: with 3 entries there and a limit of 5,
    // two more are added. Returning true ends the walk.
    if (out.size() >= max_count) return true;
    if (ContainsNoCase(n->title(), needle) || ContainsNoCase(n->url(), needle)) out.push_back(n);
    return false;
  });
}

// ---------------------------------------------------------------- checks

int CBookmarkModel::CheckInsert(const CBookmarkNode* parent, size_t index) const {
  // An index equal to the child count is valid and means appending.
  if (!parent || !loaded_ || !parent->is_folder() || index > parent->child_count()) return kInvalid;
  if (parent->child_count() >= kMaxChildren) return kTooManyChildren;
  size_t depth = 0;
  // Counts the levels from the parent up, the root being 1; a folder right below the root gives 2.
  // As a parent at kMaxDepth is refused, a new node lies at level kMaxDepth at the deepest.
  for (const CBookmarkNode* n = parent; n; n = n->parent()) ++depth;
  if (depth >= kMaxDepth) return kTooDeep;
  return kDone;
}

// The comparison is exact, case included, and runs against titles as stored. Callers with a title
// from outside normalise it first.
bool CBookmarkModel::HasFolderChild(const CBookmarkNode& parent, const std::u16string& title) const {
  for (const auto& child : parent.children()) {
    if (child->is_folder() && child->title() == title) return true;
  }
  return false;
}

bool CBookmarkModel::HasUrlChild(const CBookmarkNode& parent, const std::u16string& url) const {
  // Nodes outside the model's tree are not in the index, so the children of a detached parent are
  // compared one by one.
  if (!parent.HasAncestor(root_.get())) {
    for (const auto& child : parent.children()) {
      if (child->is_url() && child->url() == url) return true;
    }
    return false;
  }
  // Within the tree the index finds the nodes with that URL faster than a
  // walk of a large folder.
  for (const CBookmarkNode* node : url_index_.Find(url)) {
    if (node->parent() == &parent) return true;
  }
  return false;
}

// ---------------------------------------------------------------- adding

int CBookmarkModel::AddFolderTagged(CBookmarkNode* parent, size_t index, const std::u16string& title, int64_t date,
                                    const std::u16string& special_tag, CBookmarkNode** out) {
  Guard lock(mutex_);
  if (const int check = CheckInsert(parent, index); check != kDone) return check;
  // Normalised before the duplicate check, so that the title compared is the one that will be
  // stored.
  const std::u16string stored = CBookmarkNode::NormalizeTitle(title);
  if (HasFolderChild(*parent, stored)) return kFolderExists;

  auto folder = std::make_unique<CBookmarkNode>(std::u16string());
  folder->set_title(stored);
  folder->set_date_added(date);
  folder->set_special_tag(special_tag);
  // The id is given before the node joins the tree, since the adapter and the observers find it
  // there from their first notice on.
  AssignNodeId(*folder);
  // The parent becomes the owner; `added` is a plain pointer for the notices and the caller.
  CBookmarkNode* added = parent->Add(std::move(folder), index);
  adapter_->OnNodeAdded(*added);
  base::ReportInt(kUsageCategory, kReportFolderAdded, 1);
  for (auto* o : ObserversCopy()) o->OnNodeAdded(this, parent, index);
  if (out) *out = added;
  return kDone;
}

int CBookmarkModel::AddFolder(CBookmarkNode* parent, size_t index, const std::u16string& title, int64_t date,
                              CBookmarkNode** out) {
  return AddFolderTagged(parent, index, title, date, std::u16string(), out);
}

int CBookmarkModel::CanAddUrl(CBookmarkNode* parent, size_t index, const std::u16string& /*title*/,
                              const std::u16string& url) {
  // The checks of AddUrl without the change. A URL may occur once per folder, while other folders
  // may hold it too; the title plays no part.
  Guard lock(mutex_);
  if (const int check = CheckInsert(parent, index); check != kDone) return check;
  if (HasUrlChild(*parent, url)) return kUrlExists;
  return kDone;
}

int CBookmarkModel::AddUrl(CBookmarkNode* parent, size_t index, const std::u16string& title,
                           const std::u16string& url, int64_t date, CBookmarkNode** out) {
  Guard lock(mutex_);
  // A bookmark without an address would read back as a folder.
  if (url.empty()) return kInvalid;
  if (const int check = CanAddUrl(parent, index, title, url); check != kDone) return check;

  auto node = std::make_unique<CBookmarkNode>(url);
  node->set_title(title);
  node->set_date_added(date);
  AssignNodeId(*node);
  CBookmarkNode* added = parent->Add(std::move(node), index);
  // The index keys view the URL text inside the node, so a node goes in with its final URL and
  // must leave before that text changes or dies.
  url_index_.Add(added);
  adapter_->OnNodeAdded(*added);
  ReportUrl(kReportUrlAdded, kReportUrlAddedUrl, url);
  for (auto* o : ObserversCopy()) o->OnNodeAdded(this, parent, index);
  if (out) *out = added;
  return kDone;
}

// Gives `base` itself if no folder child has it, else the first free number: with "News" and
// "News(1)" taken the answer is "News(2)". Bookmarks with such a title do not count.
std::u16string CBookmarkModel::UniqueFolderTitle(const CBookmarkNode& folder, const std::u16string& base) {
  std::set<std::u16string> taken;
  for (const auto& child : folder.children()) {
    if (child->is_folder() && child->title().compare(0, base.size(), base) == 0) taken.insert(child->title());
  }
  if (!taken.count(base)) return base;
  for (int i = 1;; ++i) {
    std::u16string candidate = base + u"(" + text::FromAscii(std::to_string(i)) + u")";
    if (!taken.count(candidate)) return candidate;
  }
}

int CBookmarkModel::AddToDiscovery(const std::u16string& title, const std::u16string& url,
                                   std::u16string* folder_title, int64_t date, CBookmarkNode** out) {
  Guard lock(mutex_);
  if (!root_ || !loaded_) return kInvalid;
  // Found by its tag and not by its title, so the folder is still recognised after the user has
  // renamed it or moved it elsewhere in the tree.
  CBookmarkNode* folder =
      FindPreOrder(root_.get(), [](CBookmarkNode* n) { return n->special_tag() == kDiscoveryTag; });
  if (!folder) {
    const int made = AddFolderTagged(root_.get(), 0, UniqueFolderTitle(*root_, kDiscoveryTitle),
                                     platform::NowUnixSeconds(), kDiscoveryTag, &folder);
    if (made != kDone) return made;
  }
  // Set before the add, so the caller learns the folder's present title even when the URL is
  // refused as already there.
  if (folder_title) *folder_title = folder->title();
  return AddUrl(folder, folder->child_count(), title, url, date, out);
}

// ---------------------------------------------------------------- changing

int CBookmarkModel::SetTitle(CBookmarkNode* node, const std::u16string& title) {
  Guard lock(mutex_);
  if (!node || IsRoot(node)) return kInvalid;
  // Compared in the stored form: a title that differs only by what normalising changes leads to no
  // edit and no notice.
  const std::u16string stored = CBookmarkNode::NormalizeTitle(title);
  if (node->is_folder() && node->parent() && HasFolderChild(*node->parent(), stored)) return kFolderExists;
  if (stored != node->title()) {
    node->set_title(stored);
    adapter_->OnNodeChanged(*node);
    base::ReportInt(kUsageCategory, kReportChanged, 1);
    for (auto* o : ObserversCopy()) o->OnNodeChanged(this, node);
  }
  return kDone;
}

int CBookmarkModel::SetUrl(CBookmarkNode* node, const std::u16string& url) {
  Guard lock(mutex_);
  if (!node || node->is_folder() || IsRoot(node) || url.empty()) return kInvalid;
  if (node->parent() && HasUrlChild(*node->parent(), url)) return kUrlExists;
  if (url != node->url()) {
    // Only nodes within the tree are indexed; a detached node just gets its new text.
    const bool indexed = node->HasAncestor(root_.get());
    // Has to come before set_url: the entry is looked up by the old URL, and its key may view the
    // very text that set_url replaces.
    if (indexed) UnindexNode(node);
    node->set_url(url);
    if (indexed) url_index_.Add(node);
    adapter_->OnNodeChanged(*node);
    base::ReportInt(kUsageCategory, kReportChanged, 1);
    for (auto* o : ObserversCopy()) o->OnNodeChanged(this, node);
  }
  return kDone;
}

int CBookmarkModel::SetDateAdded(CBookmarkNode* node, int64_t date) {
  Guard lock(mutex_);
  if (!node || IsRoot(node)) return kInvalid;
  if (date != node->date_added()) {
    node->set_date_added(date);
    adapter_->OnNodeChanged(*node);
    base::ReportInt(kUsageCategory, kReportChanged, 1);
    for (auto* o : ObserversCopy()) o->OnNodeChanged(this, node);
  }
  return kDone;
}

void CBookmarkModel::UnindexNode(CBookmarkNode* node) { url_index_.Remove(node); }

// Takes one node out of the list for its URL and drops the entry with its last node. A node that
// is not indexed is passed over.
void CBookmarkModel::UrlIndex::Remove(CBookmarkNode* node) {
  auto it = by_url_.find(node->url());
  if (it == by_url_.end()) return;
  std::vector<CBookmarkNode*>& nodes = it->second;
  auto found = std::find(nodes.begin(), nodes.end(), node);
  if (found == nodes.end()) return;
  nodes.erase(found);
  if (nodes.empty()) {
    by_url_.erase(it);
  } else if (it->first.data() == node->url().data()) {
    // The key viewed the leaving node's text: a node that stays lends its own.
    std::vector<CBookmarkNode*> staying = std::move(nodes);
    // A map key cannot be changed in place, so the entry is made anew. With A and B sharing a URL
    // and the key viewing A's text, removing A leaves an entry with B alone, keyed on B's text.
    // The list is moved out first because the erase destroys it.
    by_url_.erase(it);
    // Taken before the list is moved into the map, as `staying` is empty afterwards.
    const std::u16string_view key = staying.front()->url();
    by_url_.emplace(key, std::move(staying));
  }
}

// Gives the live list, not a copy: it changes with the index, so use it under the lock and do not
// add or remove nodes while looping over it. An unknown URL gives a shared empty list, so the
// reference is valid in either case.
const std::vector<CBookmarkNode*>& CBookmarkModel::UrlIndex::Find(const std::u16string& url) const {
  static const std::vector<CBookmarkNode*> kNone;
  auto it = by_url_.find(std::u16string_view(url));
  return it == by_url_.end() ? kNone : it->second;
}

// Run on a subtree that has just left the tree and before it is freed, because both the lookup and
// the report read the URLs of its nodes. Each URL node is reported as removed.
void CBookmarkModel::UnindexSubtree(CBookmarkNode& node) {
  std::vector<CBookmarkNode*> stack{&node};
  while (!stack.empty()) {
    CBookmarkNode* n = stack.back();
    stack.pop_back();
    if (n->is_url()) {
      UnindexNode(n);
      ReportUrl(kReportUrlRemoved, kReportUrlRemovedUrl, n->url());
    }
    for (const auto& child : n->children()) stack.push_back(child.get());
  }
}

// The counterpart for a subtree that joins the tree in one piece, where the nodes below its top
// were never indexed.
void CBookmarkModel::IndexSubtree(CBookmarkNode& node) {
  std::vector<CBookmarkNode*> stack{&node};
  while (!stack.empty()) {
    CBookmarkNode* n = stack.back();
    stack.pop_back();
    if (n->is_url()) url_index_.Add(n);
    for (const auto& child : n->children()) stack.push_back(child.get());
  }
}

int CBookmarkModel::Remove(CBookmarkNode* parent, size_t index) {
  Guard lock(mutex_);
  if (!loaded_ || !parent || index >= parent->child_count()) return kInvalid;
  CBookmarkNode* node = parent->GetChild(index);
  // The first notice comes while the node is still in its place, the second after it has left.
  for (auto* o : ObserversCopy()) o->OnWillRemoveNode(this, parent, index, node);
  // Owns the whole subtree until the method returns, so the adapter and the observers can still
  // read the removed nodes.
  std::unique_ptr<CBookmarkNode> taken = parent->Remove(node);
  UnindexSubtree(*taken);
  adapter_->OnNodesRemoved({taken.get()});
  for (auto* o : ObserversCopy()) o->OnNodeRemoved(this, parent, index, taken.get());
  return kDone;
}

int CBookmarkModel::RemoveAll() {
  Guard lock(mutex_);
  if (!root_) return kInvalid;
  for (auto* o : ObserversCopy()) o->OnWillRemoveAllNodes(this);
  BeginExtensiveChanges();
  std::vector<std::unique_ptr<CBookmarkNode>> removed;
  // From the last child to the first, so that no removal shifts the indexes still to come. The
  // root itself stays.
  for (size_t i = root_->child_count(); i-- > 0;) {
    removed.push_back(root_->Remove(root_->GetChild(i)));
    UnindexSubtree(*removed.back());
  }
  EndExtensiveChanges();
  std::vector<const CBookmarkNode*> subtrees;
  for (const auto& n : removed) subtrees.push_back(n.get());
  // One call for all the removed subtrees. `removed` keeps their nodes alive until the observers
  // have been told as well.
  adapter_->OnNodesRemoved(subtrees);
  for (auto* o : ObserversCopy()) o->OnAllNodesRemoved(this);
  return kDone;
}

// The index is meant as the children stand before the move, with the node still in its old place.
int CBookmarkModel::CanMove(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) {
  Guard lock(mutex_);
  if (!loaded_ || !node || !new_parent || IsRoot(node) || !new_parent->is_folder() ||
      index > new_parent->child_count()) {
    return kInvalid;
  }
  // A folder put below itself would cut the branch off from the root and close it into a ring.
  if (new_parent->HasAncestor(node)) return kIntoItself;
  CBookmarkNode* old_parent = node->parent();
  // Within one folder the duplicate checks are left out, since the node would be found as its own
  // duplicate.
  if (old_parent == new_parent) {
    const size_t old_index = *old_parent->IndexOf(node);
    // Both the slot before the node and the one after it leave the order as it is: for a node at
    // 2, the targets 2 and 3 change nothing.
    if (index == old_index || index == old_index + 1) return kNoMove;
    return kDone;
  }
  if (node->is_folder() && HasFolderChild(*new_parent, node->title())) return kFolderExists;
  if (node->is_url() && HasUrlChild(*new_parent, node->url())) return kUrlExists;
  return kDone;
}

int CBookmarkModel::Move(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) {
  Guard lock(mutex_);
  if (!node || !new_parent) return kInvalid;
  const int check = CanMove(node, new_parent, index);
  // A move that changes nothing counts as done, without any notice.
  if (check == kNoMove) return kDone;
  if (check != kDone) return check;
  CBookmarkNode* old_parent = node->parent();
  if (!old_parent) return kInvalid;  // a detached node is not the model's to move
  const size_t old_index = *old_parent->IndexOf(node);
  // With A, B, C and A moved to 3, taking A out shifts the others down, so it goes in at 2 and the
  // order is B, C, A. Observers get this adjusted index.
  if (old_parent == new_parent && index > old_index) --index;  // its own slot is vacated first
  // The node passes from one owner to the other and is never destroyed, so pointers to it stay
  // valid. Its URL is unchanged too, and the index needs no update.
  new_parent->Add(old_parent->Remove(node), index);
  adapter_->OnNodeMoved(*node);
  base::ReportInt(kUsageCategory, kReportMoved, 1);
  for (auto* o : ObserversCopy()) o->OnNodeMoved(this, old_parent, old_index, new_parent, index);
  return kDone;
}

// Builds the copy with the ordinary add calls, so each new node has an id of its own, the present
// time as its date and its own notices. A special tag is not carried over. Only a refusal of the
// top node is returned; refused children are left out.
int CBookmarkModel::CopyNode(const CBookmarkNode& source, CBookmarkNode* target, size_t index) {
  const int64_t now = platform::NowUnixSeconds();
  if (source.is_url()) return AddUrl(target, index, source.title(), source.url(), now, nullptr);
  CBookmarkNode* folder = nullptr;
  const int made = AddFolder(target, index, source.title(), now, &folder);
  if (made != kDone) return made;
  size_t i = 0;
  for (const auto& child : source.children()) {
    // Counts accepted children only, so the places stay without gaps: if the second of three is
    // refused, the third goes in at 1. An index past the child count would be refused.
    if (CopyNode(*child, folder, i) == kDone) ++i;
  }
  return kDone;
}

int CBookmarkModel::Copy(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) {
  Guard lock(mutex_);
  // Shares the checks of a move, which also cover null arguments and a folder copied into itself,
  // where the recursion would meet its own copies.
  const int check = CanMove(node, new_parent, index);
  if (check != kDone && check != kNoMove) return check;
  if (check == kNoMove) {
    // Copying a node next to itself in the same folder: a folder's title or
    // a URL is then taken already.
    return node->is_folder() ? kFolderExists : kUrlExists;
  }
  return CopyNode(*node, new_parent, index);
}

int CBookmarkModel::ReorderChildren(CBookmarkNode* parent, const std::vector<CBookmarkNode*>& ordered) {
  Guard lock(mutex_);
  if (!parent) return kInvalid;
  // The new order must be a permutation of the children: anything else
  // would lose or duplicate nodes.
  if (ordered.size() != parent->child_count()) return kInvalid;
  std::vector<CBookmarkNode*> sorted_given(ordered);
  std::vector<CBookmarkNode*> sorted_have;
  for (const auto& c : parent->children()) sorted_have.push_back(c.get());
  // Sorted by address, the two lists are equal only if they hold the same nodes the same number of
  // times; a stranger or a repeated node shows up as a difference.
  std::sort(sorted_given.begin(), sorted_given.end());
  std::sort(sorted_have.begin(), sorted_have.end());
  if (sorted_given != sorted_have) return kInvalid;

  std::vector<std::unique_ptr<CBookmarkNode>> taken = parent->TakeChildren();
  for (CBookmarkNode* n : ordered) {
    for (auto& t : taken) {
      // Entries already handed back to the parent are null and match nothing, so each node is
      // found once.
      if (t.get() == n) {
        parent->Append(std::move(t));
        break;
      }
    }
  }
  adapter_->OnChildrenReordered(*parent);
  for (auto* o : ObserversCopy()) o->OnChildrenReordered(this, parent);
  return kDone;
}

void CBookmarkModel::BeginExtensiveChanges() {
  Guard lock(mutex_);
  // Calls may nest, as when an import runs within a user switch. Only the outermost pair reaches
  // the adapter and the observers.
  if (++extensive_depth_ == 1) {
    adapter_->OnExtensiveChangesBegin();
    for (auto* o : ObserversCopy()) o->OnExtensiveChangesBegin(this);
  }
}

void CBookmarkModel::EndExtensiveChanges() {
  Guard lock(mutex_);
  // An end without a begin is ignored, so the depth cannot fall below zero.
  if (extensive_depth_ <= 0) return;
  if (--extensive_depth_ == 0) {
    adapter_->OnExtensiveChangesEnd();
    for (auto* o : ObserversCopy()) o->OnExtensiveChangesEnd(this);
  }
}

void CBookmarkModel::SetLocalSyncEnabled(bool enabled) {
  Guard lock(mutex_);
  adapter_->SetLocalSyncEnabled(enabled);
}

void CBookmarkModel::SetCloudSyncEnabled(bool enabled) {
  Guard lock(mutex_);
  adapter_->SetCloudSyncEnabled(enabled);
}

// The node is detached and belongs to the caller: neither the index nor the adapter nor the
// observers know of it.
std::unique_ptr<CBookmarkNode> CBookmarkModel::CreateUrlNode(const std::u16string& title, const std::u16string& url,
                                                             int64_t date) {
  auto node = std::make_unique<CBookmarkNode>(url);
  // Set outright, so the node is a bookmark whatever `url` holds.
  node->set_type(CBookmarkNode::kUrl);
  node->set_title(title);
  node->set_date_added(date);
  AssignNodeId(*node);
  return node;
}

std::unique_ptr<CBookmarkNode> CBookmarkModel::CreateFolderNode(const std::u16string& title, int64_t date) {
  auto node = std::make_unique<CBookmarkNode>(std::u16string());
  node->set_title(title);
  node->set_date_added(date);
  AssignNodeId(*node);
  return node;
}

bool CBookmarkModel::DumpSyncModel(const std::u16string& path) {
  Guard lock(mutex_);
  return adapter_->DumpSyncModel(path);
}

// ---------------------------------------------------------------- import

namespace {

// The nodes of a subtree, itself included.
size_t SubtreeSize(const CBookmarkNode& top) {
  size_t count = 0;
  std::vector<const CBookmarkNode*> pending{&top};
  while (!pending.empty()) {
    const CBookmarkNode* n = pending.back();
    pending.pop_back();
    ++count;
    for (const auto& child : n->children()) pending.push_back(child.get());
  }
  return count;
}

}  // namespace

// Merges by content: a folder joins the first child folder of the same title, a URL already in the
// target folder is updated or left, and anything else is added at the end. The source is only
// read, since new nodes are made for what is added.
void CBookmarkModel::MergeNode(const CBookmarkNode& source, CBookmarkNode& target) {
  if (source.is_folder()) {
    CBookmarkNode* folder = nullptr;
    for (const auto& child : target.children()) {
      if (child->is_folder() && child->title() == source.title()) {
        folder = child.get();
        break;
      }
    }
    if (!folder && AddFolder(&target, target.child_count(), source.title(), source.date_added(), &folder) != kDone) {
      import_refused_ += SubtreeSize(source);  // refused (limits): the source subtree is left out
      return;
    }
    for (const auto& child : source.children()) MergeNode(*child, *folder);
    return;
  }
  if (source.url().empty()) {
    ++import_refused_;
    return;
  }
  for (CBookmarkNode* existing : url_index_.Find(source.url())) {
    if (existing->parent() != &target) continue;
    // The newer entry wins: a source dated 200 gives its title and date to an existing node dated
    // 100, while an older or equally old one is dropped without counting as refused.
    if (source.date_added() > existing->date_added()) {
      existing->set_date_added(source.date_added());
      existing->set_title(source.title());
      adapter_->OnNodeChanged(*existing);
      for (auto* o : ObserversCopy()) o->OnNodeChanged(this, existing);
    }
    return;
  }
  if (AddUrl(&target, target.child_count(), source.title(), source.url(), source.date_added(), nullptr) != kDone) {
    ++import_refused_;
  }
}

size_t CBookmarkModel::last_import_refused() {
  Guard lock(mutex_);
  return import_refused_;
}

void CBookmarkModel::ImportNodes(const CBookmarkNode* tree, const std::u16string& folder_title) {
  Guard lock(mutex_);
  // Reset before any return, so the count describes the latest call and is zero for a null tree.
  import_refused_ = 0;
  if (!tree) return;
  if (!loaded_ || !root_) {
    // The root of the given tree is only a container and is not imported, hence the minus one: a
    // root with three nodes below it gives 3 refused.
    import_refused_ = SubtreeSize(*tree) - 1;
    return;
  }
  BeginExtensiveChanges();
  // Raised and lowered in pairs around the merge, like the extensive changes; a return added in
  // between would leave both depths too high.
  adapter_->RaiseCloudBatchDepth();
  CBookmarkNode* target = root_.get();
  if (!folder_title.empty()) {
    CBookmarkNode* named = nullptr;
    const std::u16string stored = CBookmarkNode::NormalizeTitle(folder_title);
    for (const auto& child : root_->children()) {
      if (child->is_folder() && child->title() == stored) {
        named = child.get();
        break;
      }
    }
    // An existing folder of that title is used again, so a second import into it merges. If the
    // folder can be neither found nor made, everything counts as refused instead of landing in the
    // root.
    if (named || AddFolder(root_.get(), root_->child_count(), folder_title, platform::NowUnixSeconds(), &named) ==
                     kDone) {
      target = named;
    } else {
      target = nullptr;
    }
  }
  if (target) {
    for (const auto& child : tree->children()) MergeNode(*child, *target);
  } else {
    import_refused_ = SubtreeSize(*tree) - 1;
  }
  adapter_->LowerCloudBatchDepth();
  EndExtensiveChanges();
}

void CBookmarkModel::ImportHtmlFile(const std::u16string& path, const std::u16string& folder_title,
                                    const std::u16string& source) {
  // The callback holds `this` only while DoImport runs, and takes the lock again on the same
  // thread, which the recursive mutex allows.
  DoImport(path, std::make_unique<CBookmarkHtmlImporter>([this](CBookmarkNode& node) { AssignNodeId(node); }),
           folder_title, source);
}

// Merges the store of user 0 into the tree of the current user. Nodes are matched by title and
// URL, and added ones get new ids.
void CBookmarkModel::ImportDefaultUserStore(const std::u16string& folder_title, const std::u16string& source) {
  auto read = [this](const std::u16string& path) {
    Guard lock(mutex_);
    return std::unique_ptr<CBookmarkNode>(adapter_->ReadOtherStore(path));
  };
  DoImport(BookmarkStorePath(0), std::make_unique<CBookmarkSqliteImporter>(read), folder_title, source);
}

// Takes ownership of `importer`, which is deleted when the import ends; the caller must not use it
// afterwards.
void CBookmarkModel::Import(const std::u16string& path, IBookmarkModelImporter* importer,
                            const std::u16string& folder_title, const std::u16string& source) {
  DoImport(path, std::unique_ptr<IBookmarkModelImporter>(importer), folder_title, source);
}

void CBookmarkModel::DoImport(const std::u16string& path, std::unique_ptr<IBookmarkModelImporter> importer,
                              const std::u16string& folder_title, const std::u16string& source) {
  const base::TimedTraceScope trace(QV_TRACE_SITE(base::kTraceFileThread),
                                        u"Bookmarks::CBookmarkModel::DoImport", kTraceThresholdMs);
  Guard lock(mutex_);
  // Reading happens under the lock too, so other threads wait for the whole import. A missing
  // importer counts as a failed one.
  std::unique_ptr<CBookmarkNode> tree = importer ? importer->Import(path) : nullptr;
  const bool success = tree != nullptr;
  // Success means that the source could be read. Nodes refused in the merge do not change it;
  // last_import_refused tells their number.
  if (tree) ImportNodes(tree.get(), folder_title);
  base::BatchReporter batch;
  batch.AddInt(kReportImportOk, success ? 1 : 0);
  batch.AddText(kReportImportSource, source);
  batch.Send(kUsageCategory);
  for (auto* o : ObserversCopy()) o->OnImportFinished(this, success);
}

void CBookmarkModel::ExportHtmlFile(const std::u16string& path) {
  // DoExport holds the lock while the exporter reads the tree.
  DoExport(path, std::make_unique<CBookmarkHtmlExporter>([this] { return GetRoot(); }));
}

// Takes ownership of `exporter`, just as Import does with its importer.
void CBookmarkModel::Export(const std::u16string& path, IBookmarkModelExporter* exporter) {
  DoExport(path, std::unique_ptr<IBookmarkModelExporter>(exporter));
}

void CBookmarkModel::DoExport(const std::u16string& path, std::unique_ptr<IBookmarkModelExporter> exporter) {
  Guard lock(mutex_);
  const bool ok = exporter && exporter->Export(path);
  base::ReportInt(kUsageCategory, kReportExportOk, ok ? 1 : 0);
  for (auto* o : ObserversCopy()) o->OnExportFinished(this, ok);
}

// ---------------------------------------------------------------- users

void CBookmarkModel::SwitchUser(uint64_t user_id, bool merge) { DoSwitchUser(user_id, merge); }
void CBookmarkModel::ResetUser() { DoSwitchUser(0, false); }

void CBookmarkModel::DoSwitchUser(uint64_t new_id, bool merge) {
  Guard lock(mutex_);
  const uint64_t old_id = user_id_;
  bool success = true;
  if (new_id != old_id) {
    BeginExtensiveChanges();
    // Taken out before the adapter unloads the user, so the old nodes survive for the merge below.
    std::unique_ptr<CBookmarkNode> old_tree = std::move(root_);
    adapter_->UnloadUser();
    loaded_ = false;
    tree_built_ = false;
    // Its pointers and keys belong to the old tree; from here on the index is for nodes of the new
    // one.
    url_index_.clear();
    // The merge depends on this call having set loaded_ again through OnLoadComplete; otherwise
    // ImportNodes would refuse the whole tree.
    success = adapter_->LoadUser(new_id, BookmarkStorePath(new_id));
    user_id_ = new_id;
    // Nothing is merged into user 0, so going back to the default user does not carry an account's
    // bookmarks along.
    if (success && merge && new_id != 0 && old_tree) {
      ImportNodes(old_tree.get(), std::u16string());
      base::ReportInt(kUsageCategory, kReportSwitchMerged, 1);
    }
    EndExtensiveChanges();
    old_tree.reset();
    if (!success) base::ReportInt(kUsageCategory, kReportSwitchFailed, kReportFailureValue);
  }
  // Sent in every case: also after a failed load, when the new id is in force all the same, and
  // with success when the user was the current one already.
  for (auto* o : ObserversCopy()) o->OnUserSwitched(this, old_id, new_id, success);
}

// ---------------------------------------------------------------- the port

Sync::BookmarkNodeFields CBookmarkModel::GetNodeFields(const CBookmarkNode& node) const {
  Sync::BookmarkNodeFields f;
  f.id = node.id();
  f.is_folder = node.is_folder();
  f.title = node.title();
  f.url = node.url();
  f.date_added = node.date_added();
  f.special_tag = node.special_tag();
  return f;
}

Sync::BookmarkNodeText CBookmarkModel::GetNodeText(const CBookmarkNode& node) const {
  return {node.is_folder(), node.title(), node.url()};
}

std::u16string CBookmarkModel::GetNodeId(const CBookmarkNode& node) const { return node.id(); }
const CBookmarkNode* CBookmarkModel::GetParent(const CBookmarkNode& node) const { return node.parent(); }
size_t CBookmarkModel::GetChildCount(const CBookmarkNode& node) const { return node.child_count(); }
CBookmarkNode* CBookmarkModel::GetChild(const CBookmarkNode& node, size_t index) const {
  return node.GetChild(index);
}

// The adapter owns the result until it hands it to AppendChild, AddNodeChecked or DestroyNode.
CBookmarkNode* CBookmarkModel::CreateDetachedNode(const Sync::BookmarkNodeFields& fields) {
  auto* node = new CBookmarkNode(fields.url);
  SetNodeFields(*node, fields);
  return node;
}

// Leaves the index alone, so a node that is indexed must not get a different URL through here.
void CBookmarkModel::SetNodeFields(CBookmarkNode& node, const Sync::BookmarkNodeFields& fields) {
  node.set_id(fields.id);
  node.set_type(fields.is_folder ? CBookmarkNode::kFolder : CBookmarkNode::kUrl);
  node.set_title(fields.title);
  node.set_url(fields.url);
  node.set_date_added(fields.date_added);
  node.set_special_tag(fields.special_tag);
}

// Takes ownership of `child` without checking for duplicates and without indexing it.
void CBookmarkModel::AppendChild(CBookmarkNode& parent, CBookmarkNode* child) {
  parent.Append(std::unique_ptr<CBookmarkNode>(child));
}

void CBookmarkModel::DestroyNode(CBookmarkNode* node) { delete node; }

CBookmarkNode* CBookmarkModel::ReplaceRoot() {
  Guard lock(mutex_);
  // Emptied before the old tree is freed by the next line, because the index points into that
  // tree.
  url_index_.clear();
  root_ = std::make_unique<CBookmarkNode>(std::u16string());
  root_->set_id(CBookmarkNode::kRootId);
  return root_.get();
}

// Takes ownership whatever the outcome: on false the node and all below it are already destroyed,
// and the caller must not touch them.
bool CBookmarkModel::AddNodeChecked(CBookmarkNode& parent, CBookmarkNode* node) {
  std::unique_ptr<CBookmarkNode> owned(node);
  if (!owned || !parent.is_folder()) return false;
  if (owned->is_folder() ? HasFolderChild(parent, owned->title()) : HasUrlChild(parent, owned->url())) return false;
  CBookmarkNode* added = parent.Append(std::move(owned));
  // Below a detached parent nothing is indexed yet; that happens for the whole subtree once its
  // top joins the tree.
  if (parent.HasAncestor(root_.get())) IndexSubtree(*added);
  return true;
}

// Breaks the tree into single nodes without children, a folder ahead of what it held. The caller
// owns each node in `out`; the root stays, empty.
void CBookmarkModel::DetachAllBelowRoot(std::vector<CBookmarkNode*>& out) {
  url_index_.clear();
  if (!root_) return;
  std::vector<std::unique_ptr<CBookmarkNode>> pending = root_->TakeChildren();
  while (!pending.empty()) {
    std::unique_ptr<CBookmarkNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->TakeChildren()) pending.push_back(std::move(c));
    out.push_back(n.release());
  }
}

void CBookmarkModel::OnTreeBuilt(bool success) {
  tree_built_ = true;
  for (auto* o : ObserversCopy()) o->OnTreeBuilt(this, success);
}

void CBookmarkModel::OnLoadComplete(bool success) {
  // Set before the observers are called, so they can edit at once, and also after a failure, so
  // that nobody waits for ever.
  loaded_ = true;
  if (!success) base::ReportInt(kUsageCategory, kReportLoadFailed, kReportFailureValue);
  for (auto* o : ObserversCopy()) o->OnLoadComplete(this, success);
}

// ---------------------------------------------------------------- process-wide

namespace {

std::mutex g_model_mutex;
std::unique_ptr<CBookmarkModel> g_model;  // guarded by g_model_mutex

CBookmarkModel* ProcessModel() {
  // Held during Init and Load, so a second thread gets the model only when both have returned.
  // This mutex is not recursive: code that runs within them must not ask for the process model.
  std::lock_guard<std::mutex> lock(g_model_mutex);
  if (!g_model) {
    g_model = std::make_unique<CBookmarkModel>();
    g_model->Init();
    g_model->Load();
  }
  return g_model.get();
}

}  // namespace

IBookmarkModel* GetBookmarkModel() { return ProcessModel(); }

// Makes and loads the model first if there is none, so that there is always one to close.
void DestroyBookmarkModel() {
  ProcessModel();
  ReleaseBookmarkModel();
}

void ReleaseBookmarkModel() {
  std::unique_ptr<CBookmarkModel> model;
  {
    std::lock_guard<std::mutex> lock(g_model_mutex);
    // Moved out under the mutex but closed and destroyed after it is released, so code reached
    // from there can ask for the process model without a deadlock. It then gets a new one.
    model = std::move(g_model);
  }
  if (model) model->Close();
}

void AssignNodeId(CBookmarkNode* node) {
  if (node) ProcessModel()->AssignNodeId(*node);
}

void AppendChildNode(CBookmarkNode* parent, std::unique_ptr<CBookmarkNode> child) {
  if (parent) parent->Append(std::move(child));
}

// A store that does not exist, or has no path, counts as deleted.
bool DeleteBookmarkStore(uint64_t user_id) {
  const std::u16string path = BookmarkStorePath(user_id);
  if (path.empty() || !platform::FileExists(path)) return true;
  return platform::DeleteFile(path);
}

bool MarkBookmarkMigrationDone() {
  // A browser-wide key: it lives with the common custom settings, where the
  // browser looks for it.
  settings::ISetting* common = settings::GetCommonSettingObject();
  if (!common) return false;
  // The mark and its modified flag reach the file together.
  settings::SettingWriteBatch batch;
  return common->SetBool(kDoneSetting, true);
}

bool ImportMigratedTree(uint64_t user_id, const CBookmarkNode* tree, size_t* refused) {
  if (refused) *refused = 0;
  // Only the default user's store takes migrated bookmarks.
  if (user_id != 0) return false;
  CBookmarkModel* model = ProcessModel();
  model->DoSwitchUser(0, false);
  model->ImportNodes(tree, std::u16string());
  // Read before Close, and set even when the result is false, so the caller learns what was left
  // out.
  if (refused) *refused = model->last_import_refused();
  // Done only once the store holds what was imported: a store that could
  // not be opened or written leaves the import to the browser's next try.
  const bool stored = model->IsLoaded() && model->Close();
  if (stored) MarkBookmarkMigrationDone();
  return stored;
}

// For user 42 the path ends in user_data\42\bookmark\bookmark.db, for user 0 in
// user_data\default\bookmark\bookmark.db. The folders are created on the way, even for a caller
// that only asks; without a base path the result is empty.
std::u16string BookmarkStorePath(uint64_t user_id) {
  std::u16string base;
  if (!base::GetUserStorePath(base)) return {};
  const std::u16string user = user_id == 0 ? std::u16string(u"default") : text::FromAscii(std::to_string(user_id));
  const std::u16string folder = base + u"\\user_data\\" + user + u"\\bookmark";
  platform::CreateDirectories(folder);
  return folder + u"\\bookmark.db";
}

}  // namespace Bookmarks
