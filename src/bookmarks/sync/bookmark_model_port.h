// IBookmarkModelPort: what the bookmark sync adapter needs of the bookmark
// model. The model implements it; the adapter never sees the model's class.
//
// Bookmark nodes stay opaque here: the adapter holds pointers to
// Bookmarks::CBookmarkNode and reads or builds them only through this port,
// so the sync storage does not depend on the model's headers.
//
// Threading: the adapter calls the port only from inside its own entry
// points, which the model calls with its recursive mutex held; the calls are
// therefore nested on the model's thread (the model's mutex is recursive).
// The sync model's mutex is held as well during the load callbacks
// (OnTreeBuilt, OnLoadComplete and the tree building before them), always
// taken after the bookmark model's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Bookmarks {
class CBookmarkNode;
}  // namespace Bookmarks

namespace Sync {

// The fields of a bookmark node that travel to and from the store.
struct BookmarkNodeFields {
  std::u16string id;           // 32 lower-case hexadecimal digits
  bool is_folder = false;      // node type 1
  std::u16string title;
  std::u16string url;          // empty for folders
  int64_t date_added = 0;      // seconds since 1970
  std::u16string special_tag;  // empty for ordinary nodes
};

// What a new node's id is made of, read in place (valid while the node is
// unchanged).
struct BookmarkNodeText {
  bool is_folder = false;
  std::u16string_view title;
  std::u16string_view url;
};

class IBookmarkModelPort {
 public:
  virtual ~IBookmarkModelPort() = default;

  // ---- Reading nodes (any node, attached or detached).
  virtual BookmarkNodeFields GetNodeFields(const Bookmarks::CBookmarkNode& node) const = 0;
  virtual BookmarkNodeText GetNodeText(const Bookmarks::CBookmarkNode& node) const = 0;
  // The node's id alone (cheaper than all its fields).
  virtual std::u16string GetNodeId(const Bookmarks::CBookmarkNode& node) const { return GetNodeFields(node).id; }
  // Null for a root or a detached node.
  virtual const Bookmarks::CBookmarkNode* GetParent(const Bookmarks::CBookmarkNode& node) const = 0;
  virtual size_t GetChildCount(const Bookmarks::CBookmarkNode& node) const = 0;
  // `index` < GetChildCount(node).
  virtual Bookmarks::CBookmarkNode* GetChild(const Bookmarks::CBookmarkNode& node, size_t index) const = 0;

  // ---- Detached nodes.
  // A new detached node carrying `fields` (the title normalised as every
  // title the model stores; a folder exactly when fields.is_folder). The
  // caller owns it until it hands it to AppendChild, AddNodeChecked or
  // DestroyNode.
  virtual Bookmarks::CBookmarkNode* CreateDetachedNode(const BookmarkNodeFields& fields) = 0;
  // Refreshes every field of a detached node (title normalised).
  virtual void SetNodeFields(Bookmarks::CBookmarkNode& node, const BookmarkNodeFields& fields) = 0;
  // Appends `child` at the end of `parent`'s children without any check and
  // without touching the model's indexes; `parent` takes ownership. Used for
  // trees that are not (yet) the model's own.
  virtual void AppendChild(Bookmarks::CBookmarkNode& parent, Bookmarks::CBookmarkNode* child) = 0;
  // Destroys a detached node with its whole subtree.
  virtual void DestroyNode(Bookmarks::CBookmarkNode* node) = 0;

  // ---- Building the model's own tree from the store.
  // Replaces the model's root by a fresh empty root folder with the all-zero
  // id (the old tree, if any, is destroyed) and returns the new root.
  virtual Bookmarks::CBookmarkNode* ReplaceRoot() = 0;
  // The model's current root; null while none.
  virtual Bookmarks::CBookmarkNode* GetRoot() = 0;
  // The model's checked add at the end of `parent`'s children: `parent` must
  // be a folder of the model's tree; a folder whose title or a URL node whose
  // URL already stands among `parent`'s children is refused. Takes ownership
  // of `node` either way: an accepted node joins the tree (and the URL
  // index) without any notification to the adapter or the observers; a
  // refused node is destroyed and the result is false.
  virtual bool AddNodeChecked(Bookmarks::CBookmarkNode& parent, Bookmarks::CBookmarkNode* node) = 0;
  // Takes every node below the root out of the tree, each on its own (no
  // node keeps children), clears the URL index and hands the nodes to the
  // caller, who owns them afterwards.
  virtual void DetachAllBelowRoot(std::vector<Bookmarks::CBookmarkNode*>& out) = 0;
  // The model's tree-built step (first load phase done) and load-complete
  // step (second phase done).
  virtual void OnTreeBuilt(bool success) = 0;
  virtual void OnLoadComplete(bool success) = 0;

  // ---- Brackets for a rebuild of the whole tree.
  virtual void BeginExtensiveChanges() = 0;
  virtual void EndExtensiveChanges() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

}  // namespace Sync
