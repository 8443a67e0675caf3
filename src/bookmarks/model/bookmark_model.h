// The bookmark model: the bookmark tree of one user, every operation that
// changes it, a URL index and observers. Every change goes to the owned sync
// adapter, which writes it to the user's bookmark.db.
//
// Thread-safety: every operation takes the model's recursive mutex for its
// whole run, except the plain reads WaitUntilLoaded, IsTreeBuilt, IsLoaded,
// GetRoot, IsRoot and IsDoingExtensiveChanges. Observers and the adapter are
// called with the mutex held. Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bookmarks/model/bookmark_io.h"
#include "bookmarks/model/bookmark_node.h"
#include "bookmarks/sync/bookmark_model_port.h"

namespace Sync {
class CBookmarkSyncAdapter;
}  // namespace Sync

namespace Bookmarks {

// Results of the changing operations.
enum BookmarkResult : int {
  kDone = 0,
  kInvalid = 1,         // null node, not loaded, root, not a folder, bad index, URL op on a folder
  kIntoItself = 2,      // target folder is the node or lies inside it
  kFolderExists = 3,    // target already has a folder child with that title
  kUrlExists = 4,       // target already has a URL child with that URL
  kTooDeep = 5,         // chain from target folder to root (both counted) holds 100 or more nodes
  kTooManyChildren = 6, // target already has 10000 children
  kNoMove = 100,        // move check only: the node would stay where it is
};

inline constexpr size_t kMaxChildren = 10000;
inline constexpr size_t kMaxDepth = 100;
// The special tag of the folder AddToDiscovery fills.
inline constexpr char16_t kDiscoveryTag[] = u"discovery";
inline constexpr char16_t kDiscoveryTitle[] = u"\u53d1\u73b0";
// Usage-report category of the model.
inline constexpr int kUsageCategory = 513;

class IBookmarkModel;

// Implemented by the browser's views; every call comes with the model's
// mutex held, from a copy of the observer list.
class IBookmarkModelObserver {
 public:
  virtual void OnTreeBuilt(IBookmarkModel*, bool) {}
  virtual void OnLoadComplete(IBookmarkModel*, bool) {}
  virtual void OnExportFinished(IBookmarkModel*, bool) {}
  virtual void OnImportFinished(IBookmarkModel*, bool) {}
  virtual void OnUserSwitched(IBookmarkModel*, uint64_t /*old_id*/, uint64_t /*new_id*/, bool) {}
  virtual void OnModelBeingDestroyed(IBookmarkModel*) {}
  virtual void OnNodeAdded(IBookmarkModel*, const CBookmarkNode* /*parent*/, size_t /*index*/) {}
  virtual void OnNodeMoved(IBookmarkModel*, const CBookmarkNode*, size_t, const CBookmarkNode*, size_t) {}
  virtual void OnWillRemoveNode(IBookmarkModel*, const CBookmarkNode*, size_t, const CBookmarkNode*) {}
  virtual void OnNodeRemoved(IBookmarkModel*, const CBookmarkNode*, size_t, const CBookmarkNode*) {}
  virtual void OnNodeChanged(IBookmarkModel*, const CBookmarkNode*) {}
  virtual void OnChildrenReordered(IBookmarkModel*, const CBookmarkNode*) {}
  virtual void OnWillRemoveAllNodes(IBookmarkModel*) {}
  virtual void OnAllNodesRemoved(IBookmarkModel*) {}
  virtual void OnExtensiveChangesBegin(IBookmarkModel*) {}
  virtual void OnExtensiveChangesEnd(IBookmarkModel*) {}

 protected:
  ~IBookmarkModelObserver() = default;
};

class IBookmarkModel {
 public:
  virtual void AddObserver(IBookmarkModelObserver* observer) = 0;
  virtual void RemoveObserver(IBookmarkModelObserver* observer) = 0;
  virtual bool Load() = 0;
  virtual void WaitUntilLoaded() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Merges a detached tree (its root's children) under the root, or under
  // the root's folder `folder_title` when that is not empty. The caller
  // keeps the tree.
  virtual void ImportNodes(const CBookmarkNode* tree, const std::u16string& folder_title) = 0;
  virtual void ImportHtmlFile(const std::u16string& path, const std::u16string& folder_title,
                              const std::u16string& source) = 0;
  virtual void ImportDefaultUserStore(const std::u16string& folder_title, const std::u16string& source) = 0;
  // Takes ownership of `importer`.
  virtual void Import(const std::u16string& path, IBookmarkModelImporter* importer,
                      const std::u16string& folder_title, const std::u16string& source) = 0;
  virtual void ExportHtmlFile(const std::u16string& path) = 0;
  // Takes ownership of `exporter`.
  virtual void Export(const std::u16string& path, IBookmarkModelExporter* exporter) = 0;
  virtual void SwitchUser(uint64_t user_id, bool merge) = 0;
  virtual void ResetUser() = 0;
  virtual bool IsTreeBuilt() = 0;
  virtual bool IsLoaded() = 0;
  virtual bool HasBookmarks() = 0;
  virtual bool IsBookmarked(const std::u16string& url) = 0;
  virtual CBookmarkNode* GetRoot() = 0;
  virtual bool IsRoot(const CBookmarkNode* node) = 0;
  virtual CBookmarkNode* GetNodeById(const std::u16string& id) = 0;
  virtual void GetNodesByUrl(const std::u16string& url, std::vector<CBookmarkNode*>& out) = 0;
  virtual void Search(const std::u16string& text, size_t max_count, std::vector<CBookmarkNode*>& out) = 0;
  virtual bool IsDoingExtensiveChanges() = 0;
  virtual int AddFolder(CBookmarkNode* parent, size_t index, const std::u16string& title, int64_t date,
                        CBookmarkNode** out) = 0;
  virtual int AddUrl(CBookmarkNode* parent, size_t index, const std::u16string& title, const std::u16string& url,
                     int64_t date, CBookmarkNode** out) = 0;
  virtual int CanAddUrl(CBookmarkNode* parent, size_t index, const std::u16string& title,
                        const std::u16string& url) = 0;
  virtual int AddToDiscovery(const std::u16string& title, const std::u16string& url, std::u16string* folder_title,
                             int64_t date, CBookmarkNode** out) = 0;
  virtual int SetTitle(CBookmarkNode* node, const std::u16string& title) = 0;
  virtual int SetUrl(CBookmarkNode* node, const std::u16string& url) = 0;
  virtual int SetDateAdded(CBookmarkNode* node, int64_t date) = 0;
  virtual int Remove(CBookmarkNode* parent, size_t index) = 0;
  virtual int RemoveAll() = 0;
  virtual int Move(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) = 0;
  virtual int CanMove(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) = 0;
  virtual int Copy(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) = 0;
  virtual int ReorderChildren(CBookmarkNode* parent, const std::vector<CBookmarkNode*>& ordered) = 0;
  virtual void BeginExtensiveChanges() = 0;
  virtual void EndExtensiveChanges() = 0;
  virtual void SetLocalSyncEnabled(bool enabled) = 0;
  virtual void SetCloudSyncEnabled(bool enabled) = 0;
  // New detached nodes with a fresh id; the caller owns them.
  virtual std::unique_ptr<CBookmarkNode> CreateUrlNode(const std::u16string& title, const std::u16string& url,
                                                       int64_t date) = 0;
  virtual std::unique_ptr<CBookmarkNode> CreateFolderNode(const std::u16string& title, int64_t date) = 0;
  virtual bool DumpSyncModel(const std::u16string& path) = 0;
  virtual ~IBookmarkModel() = default;
};

class CBookmarkModel final : public IBookmarkModel, private Sync::IBookmarkModelPort {
 public:
  CBookmarkModel();
  ~CBookmarkModel() override;
  CBookmarkModel(const CBookmarkModel&) = delete;
  CBookmarkModel& operator=(const CBookmarkModel&) = delete;

  // Attaches the default user's store (opened or created, not loaded).
  void Init();
  // Attaches the store at `store_path` as user `user_id` (not loaded): a
  // model that builds a store somewhere else before it replaces the real one.
  bool InitWithStore(uint64_t user_id, const std::u16string& store_path);
  // Writes out everything pending and closes the store. False when a write
  // failed: the store then lacks what the model holds.
  bool Close();
  // A fresh id for a detached node whose type, title and URL are set.
  void AssignNodeId(CBookmarkNode& node);
  // The nodes of the last ImportNodes tree (its root not counted) that the
  // model's limits left out: children per folder, depth, an empty address,
  // or no loaded store at all.
  size_t last_import_refused();
  uint64_t user_id();

  // IBookmarkModel.
  void AddObserver(IBookmarkModelObserver* observer) override;
  void RemoveObserver(IBookmarkModelObserver* observer) override;
  bool Load() override;
  void WaitUntilLoaded() override;
  void Lock() override;
  void Unlock() override;
  void ImportNodes(const CBookmarkNode* tree, const std::u16string& folder_title) override;
  void ImportHtmlFile(const std::u16string& path, const std::u16string& folder_title,
                      const std::u16string& source) override;
  void ImportDefaultUserStore(const std::u16string& folder_title, const std::u16string& source) override;
  void Import(const std::u16string& path, IBookmarkModelImporter* importer, const std::u16string& folder_title,
              const std::u16string& source) override;
  void ExportHtmlFile(const std::u16string& path) override;
  void Export(const std::u16string& path, IBookmarkModelExporter* exporter) override;
  void SwitchUser(uint64_t user_id, bool merge) override;
  void ResetUser() override;
  bool IsTreeBuilt() override;
  bool IsLoaded() override;
  bool HasBookmarks() override;
  bool IsBookmarked(const std::u16string& url) override;
  CBookmarkNode* GetRoot() override;
  bool IsRoot(const CBookmarkNode* node) override;
  CBookmarkNode* GetNodeById(const std::u16string& id) override;
  void GetNodesByUrl(const std::u16string& url, std::vector<CBookmarkNode*>& out) override;
  void Search(const std::u16string& text, size_t max_count, std::vector<CBookmarkNode*>& out) override;
  bool IsDoingExtensiveChanges() override;
  int AddFolder(CBookmarkNode* parent, size_t index, const std::u16string& title, int64_t date,
                CBookmarkNode** out) override;
  int AddUrl(CBookmarkNode* parent, size_t index, const std::u16string& title, const std::u16string& url,
             int64_t date, CBookmarkNode** out) override;
  int CanAddUrl(CBookmarkNode* parent, size_t index, const std::u16string& title, const std::u16string& url) override;
  int AddToDiscovery(const std::u16string& title, const std::u16string& url, std::u16string* folder_title,
                     int64_t date, CBookmarkNode** out) override;
  int SetTitle(CBookmarkNode* node, const std::u16string& title) override;
  int SetUrl(CBookmarkNode* node, const std::u16string& url) override;
  int SetDateAdded(CBookmarkNode* node, int64_t date) override;
  int Remove(CBookmarkNode* parent, size_t index) override;
  int RemoveAll() override;
  int Move(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) override;
  int CanMove(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) override;
  int Copy(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index) override;
  int ReorderChildren(CBookmarkNode* parent, const std::vector<CBookmarkNode*>& ordered) override;
  void BeginExtensiveChanges() override;
  void EndExtensiveChanges() override;
  void SetLocalSyncEnabled(bool enabled) override;
  void SetCloudSyncEnabled(bool enabled) override;
  std::unique_ptr<CBookmarkNode> CreateUrlNode(const std::u16string& title, const std::u16string& url,
                                               int64_t date) override;
  std::unique_ptr<CBookmarkNode> CreateFolderNode(const std::u16string& title, int64_t date) override;
  bool DumpSyncModel(const std::u16string& path) override;

  // The named operations behind Import, Export and SwitchUser.
  void DoImport(const std::u16string& path, std::unique_ptr<IBookmarkModelImporter> importer,
                const std::u16string& folder_title, const std::u16string& source);
  void DoExport(const std::u16string& path, std::unique_ptr<IBookmarkModelExporter> exporter);
  void DoSwitchUser(uint64_t user_id, bool merge);

  // The first folder child of `folder` whose title begins with `base` and
  // is not taken: `base`, else base + "(1)", "(2)" ...
  static std::u16string UniqueFolderTitle(const CBookmarkNode& folder, const std::u16string& base);

 private:
  // The URL nodes of the tree by address, each address's nodes in the order
  // they joined. Not owning. An address is keyed by a view of the first
  // listed node's own address text, so a node must leave the index before its
  // address changes or it is destroyed.
  class UrlIndex {
   public:
    void Add(CBookmarkNode* node) { by_url_[std::u16string_view(node->url())].push_back(node); }
    void Remove(CBookmarkNode* node);
    // The nodes with `url`; empty when none.
    const std::vector<CBookmarkNode*>& Find(const std::u16string& url) const;
    bool empty() const { return by_url_.empty(); }
    void clear() { by_url_.clear(); }

   private:
    std::unordered_map<std::u16string_view, std::vector<CBookmarkNode*>> by_url_;
  };

  // Sync::IBookmarkModelPort.
  Sync::BookmarkNodeFields GetNodeFields(const CBookmarkNode& node) const override;
  Sync::BookmarkNodeText GetNodeText(const CBookmarkNode& node) const override;
  std::u16string GetNodeId(const CBookmarkNode& node) const override;
  const CBookmarkNode* GetParent(const CBookmarkNode& node) const override;
  size_t GetChildCount(const CBookmarkNode& node) const override;
  CBookmarkNode* GetChild(const CBookmarkNode& node, size_t index) const override;
  CBookmarkNode* CreateDetachedNode(const Sync::BookmarkNodeFields& fields) override;
  void SetNodeFields(CBookmarkNode& node, const Sync::BookmarkNodeFields& fields) override;
  void AppendChild(CBookmarkNode& parent, CBookmarkNode* child) override;
  void DestroyNode(CBookmarkNode* node) override;
  CBookmarkNode* ReplaceRoot() override;
  bool AddNodeChecked(CBookmarkNode& parent, CBookmarkNode* node) override;
  void DetachAllBelowRoot(std::vector<CBookmarkNode*>& out) override;
  void OnTreeBuilt(bool success) override;
  void OnLoadComplete(bool success) override;

  // Checks shared by the adding operations; kDone when `parent` may take one
  // more child at `index`.
  int CheckInsert(const CBookmarkNode* parent, size_t index) const;
  bool HasFolderChild(const CBookmarkNode& parent, const std::u16string& title) const;
  bool HasUrlChild(const CBookmarkNode& parent, const std::u16string& url) const;
  int AddFolderTagged(CBookmarkNode* parent, size_t index, const std::u16string& title, int64_t date,
                      const std::u16string& special_tag, CBookmarkNode** out);
  void MergeNode(const CBookmarkNode& source, CBookmarkNode& target);
  int CopyNode(const CBookmarkNode& source, CBookmarkNode* target, size_t index);
  void IndexSubtree(CBookmarkNode& node);
  // Takes the URL nodes of a removed subtree out of the index, reporting each.
  void UnindexSubtree(CBookmarkNode& node);
  void UnindexNode(CBookmarkNode* node);
  std::vector<IBookmarkModelObserver*> ObserversCopy() const;

  std::unique_ptr<CBookmarkNode> root_;
  std::vector<IBookmarkModelObserver*> observers_;  // not owned
  int32_t extensive_depth_ = 0;
  std::atomic<bool> loaded_{false};
  size_t import_refused_ = 0;  // guarded by mutex_
  std::atomic<bool> tree_built_{false};
  uint64_t user_id_ = 0;
  UrlIndex url_index_;
  std::unique_ptr<Sync::CBookmarkSyncAdapter> adapter_;
  mutable std::recursive_mutex mutex_;
};

// ---- Process-wide functions of the migration tool.

// The one model of the process: created, initialised and loaded on first use.
IBookmarkModel* GetBookmarkModel();
// Closes the store of the process-wide model (creating one first when there
// is none) and destroys the model; a later GetBookmarkModel builds a new one.
void DestroyBookmarkModel();
// Closes and destroys the process-wide model when there is one; creates none.
void ReleaseBookmarkModel();
// A fresh id for a detached node, from the process-wide model.
void AssignNodeId(CBookmarkNode* node);
// Appends `child` at the end of `parent`'s children; `parent` takes ownership.
void AppendChildNode(CBookmarkNode* parent, std::unique_ptr<CBookmarkNode> child);
// Deletes the user's bookmark.db; true when it did not exist or was deleted.
bool DeleteBookmarkStore(uint64_t user_id);
// Merges `tree` into the default user's store (user 0 only; false for any
// other user), writes the store out and, when it took every row, marks the
// bookmark migration done; false when it did not. `refused` (optional) gets
// the number of the tree's nodes the model's limits left out. The caller
// keeps `tree`; the process-wide model's store is closed afterwards.
bool ImportMigratedTree(uint64_t user_id, const CBookmarkNode* tree, size_t* refused = nullptr);
// <user store>\user_data\<default|user id>\bookmark\bookmark.db; the folder
// is created when missing. Empty when the user store cannot be found.
std::u16string BookmarkStorePath(uint64_t user_id);
// Sets "trellum.bookmark_done" in the common custom settings; false when
// there are none.
bool MarkBookmarkMigrationDone();

}  // namespace Bookmarks
