// A small bookmark tree standing in for the bookmark model: it implements the
// port the adapter calls and makes changes the way the model does (tree
// first, then the adapter's notification), so tests drive the adapter, the
// sync model and a real store through the same calls the model makes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bookmarks/sync/bookmark_model_port.h"
#include "bookmarks/sync/bookmark_sync_adapter.h"

namespace Bookmarks {

class CBookmarkNode {
 public:
  CBookmarkNode() = default;
  // Iterative, so that a deep store's tree goes without exhausting the stack.
  ~CBookmarkNode();
  CBookmarkNode(const CBookmarkNode&) = delete;
  CBookmarkNode& operator=(const CBookmarkNode&) = delete;

  Sync::BookmarkNodeFields fields;
  CBookmarkNode* parent = nullptr;
  std::vector<std::unique_ptr<CBookmarkNode>> children;

  bool is_folder() const { return fields.is_folder; }
  size_t IndexOf(const CBookmarkNode* child) const;
  CBookmarkNode* child(size_t i) const { return children[i].get(); }
};

}  // namespace Bookmarks

namespace qvtest {

using Bookmarks::CBookmarkNode;

class FakeBookmarkModel : public Sync::IBookmarkModelPort {
 public:
  FakeBookmarkModel();
  ~FakeBookmarkModel();

  Sync::CBookmarkSyncAdapter& adapter() { return *adapter_; }
  CBookmarkNode* root() { return root_.get(); }

  // Init and Load as the model runs them.
  bool Open(const std::u16string& store_path, uint64_t user_id = 0);
  bool SwitchUser(uint64_t user_id, const std::u16string& store_path);

  // Changes, each followed by the adapter's notification. Dates default to 1000.
  // A given `id` replaces the generated one.
  CBookmarkNode* AddFolder(CBookmarkNode* parent, size_t index, const std::u16string& title, int64_t date = 1000,
                           const std::u16string& id = u"");
  CBookmarkNode* AddUrl(CBookmarkNode* parent, size_t index, const std::u16string& title, const std::u16string& url,
                        int64_t date = 1000, const std::u16string& id = u"");
  void SetTitle(CBookmarkNode* node, const std::u16string& title);
  void Move(CBookmarkNode* node, CBookmarkNode* new_parent, size_t index);
  void Remove(CBookmarkNode* parent, size_t index);
  void Reorder(CBookmarkNode* parent, const std::vector<CBookmarkNode*>& order);
  void BeginExtensive();
  void EndExtensive();

  // The tree in one line: folders as "title[...]", bookmarks as their title,
  // siblings separated by spaces, e.g. "a[b c] d".
  std::string Describe(const CBookmarkNode* node = nullptr) const;
  CBookmarkNode* FindByTitle(const std::u16string& title, CBookmarkNode* from = nullptr);

  int tree_built_calls = 0;
  int load_complete_calls = 0;
  bool last_load_success = false;

  // IBookmarkModelPort
  Sync::BookmarkNodeFields GetNodeFields(const CBookmarkNode& node) const override { return node.fields; }
  Sync::BookmarkNodeText GetNodeText(const CBookmarkNode& node) const override {
    return {node.fields.is_folder, node.fields.title, node.fields.url};
  }
  std::u16string GetNodeId(const CBookmarkNode& node) const override { return node.fields.id; }
  const CBookmarkNode* GetParent(const CBookmarkNode& node) const override { return node.parent; }
  size_t GetChildCount(const CBookmarkNode& node) const override { return node.children.size(); }
  CBookmarkNode* GetChild(const CBookmarkNode& node, size_t index) const override {
    return node.children[index].get();
  }
  CBookmarkNode* CreateDetachedNode(const Sync::BookmarkNodeFields& fields) override;
  void SetNodeFields(CBookmarkNode& node, const Sync::BookmarkNodeFields& fields) override { node.fields = fields; }
  void AppendChild(CBookmarkNode& parent, CBookmarkNode* child) override;
  void DestroyNode(CBookmarkNode* node) override { delete node; }
  CBookmarkNode* ReplaceRoot() override;
  CBookmarkNode* GetRoot() override { return root_.get(); }
  bool AddNodeChecked(CBookmarkNode& parent, CBookmarkNode* node) override;
  void DetachAllBelowRoot(std::vector<CBookmarkNode*>& out) override;
  void OnTreeBuilt(bool success) override;
  void OnLoadComplete(bool success) override;
  void BeginExtensiveChanges() override { BeginExtensive(); }
  void EndExtensiveChanges() override { EndExtensive(); }
  void Lock() override {}
  void Unlock() override {}

 private:
  CBookmarkNode* Insert(CBookmarkNode* parent, size_t index, std::unique_ptr<CBookmarkNode> node);

  std::unique_ptr<CBookmarkNode> root_;
  int extensive_depth_ = 0;
  std::unique_ptr<Sync::CBookmarkSyncAdapter> adapter_;  // last: goes first
};

}  // namespace qvtest
