// An ordered tree whose nodes own their children.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Bookmarks {

// T derives from CTreeNode<T>. A node owns its children; a node without a
// parent is a root or a detached subtree owned by whoever holds it.
template <typename T>
class CTreeNode {
 public:
  CTreeNode() = default;
  CTreeNode(const CTreeNode&) = delete;
  CTreeNode& operator=(const CTreeNode&) = delete;

  // Destroys the whole subtree. Iterative, so that a very deep tree (from an
  // imported file) cannot exhaust the stack.
  virtual ~CTreeNode() {
    std::vector<std::unique_ptr<T>> doomed = std::move(children_);
    while (!doomed.empty()) {
      std::unique_ptr<T> node = std::move(doomed.back());
      doomed.pop_back();
      auto& grandchildren = static_cast<CTreeNode*>(node.get())->children_;
      for (auto& child : grandchildren) doomed.push_back(std::move(child));
      grandchildren.clear();
    }
  }

  // Takes ownership of a detached `child` and inserts it at `index` (clamped
  // to the end). Returns the child.
  virtual T* Add(std::unique_ptr<T> child, size_t index) {
    T* raw = child.get();
    if (!raw) return nullptr;
    static_cast<CTreeNode*>(raw)->parent_ = static_cast<T*>(this);
    if (index > children_.size()) index = children_.size();
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    return raw;
  }

  // Takes `child` out of this node without destroying it; the caller owns it
  // afterwards. Null when it is not a child of this node.
  virtual std::unique_ptr<T> Remove(T* child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
      if (it->get() != child) continue;
      std::unique_ptr<T> taken = std::move(*it);
      children_.erase(it);
      static_cast<CTreeNode*>(taken.get())->parent_ = nullptr;
      return taken;
    }
    return nullptr;
  }

  T* Append(std::unique_ptr<T> child) { return Add(std::move(child), children_.size()); }

  T* parent() const { return parent_; }
  size_t child_count() const { return children_.size(); }
  T* GetChild(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  const std::vector<std::unique_ptr<T>>& children() const { return children_; }

  std::optional<size_t> IndexOf(const T* child) const {
    for (size_t i = 0; i < children_.size(); ++i) {
      if (children_[i].get() == child) return i;
    }
    return std::nullopt;
  }

  // True when `ancestor` is this node or lies on its chain up to the root.
  bool HasAncestor(const T* ancestor) const {
    for (const CTreeNode* n = this; n; n = n->parent_) {
      if (n == ancestor) return true;
    }
    return false;
  }

  // Takes every child out (the caller owns them), leaving this node empty.
  std::vector<std::unique_ptr<T>> TakeChildren() {
    std::vector<std::unique_ptr<T>> taken = std::move(children_);
    children_.clear();
    for (auto& c : taken) static_cast<CTreeNode*>(c.get())->parent_ = nullptr;
    return taken;
  }

 private:
  T* parent_ = nullptr;  // not owned
  std::vector<std::unique_ptr<T>> children_;
};

}  // namespace Bookmarks
