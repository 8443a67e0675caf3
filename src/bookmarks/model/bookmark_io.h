// The model's importers and exporters: what they give and take, and the
// ones the model has itself (Netscape bookmark files both ways and another
// user's bookmark store). They see nothing of the model but what they are
// handed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"

namespace Bookmarks {

// Reads a bookmark source into a detached tree (a root folder owning the
// imported nodes); null when the source cannot be read.
class IBookmarkModelImporter {
 public:
  virtual ~IBookmarkModelImporter() = default;
  virtual std::unique_ptr<CBookmarkNode> Import(const std::u16string& path) = 0;
};

// Writes the model's tree somewhere; true on success.
class IBookmarkModelExporter {
 public:
  virtual ~IBookmarkModelExporter() = default;
  virtual bool Export(const std::u16string& path) = 0;
};

class CBookmarkHtmlExporter final : public IBookmarkModelExporter {
 public:
  // `root` gives the tree to write (null: an empty one); the model calls
  // Export with its lock held.
  using RootSource = std::function<const CBookmarkNode*()>;
  explicit CBookmarkHtmlExporter(RootSource root) : root_(std::move(root)) {}
  // Writes the whole tree; false when the file cannot be written, and an
  // older file of that name then stays as it was.
  bool Export(const std::u16string& path) override;

 private:
  RootSource root_;
};

class CBookmarkHtmlImporter final : public IBookmarkModelImporter {
 public:
  // `assign_id` gives each imported node its id in the model.
  explicit CBookmarkHtmlImporter(NodeIdAssigner assign_id) : assign_id_(std::move(assign_id)) {}
  // Null when the file cannot be read.
  std::unique_ptr<CBookmarkNode> Import(const std::u16string& path) override;

 private:
  NodeIdAssigner assign_id_;
};

class CBookmarkSqliteImporter final : public IBookmarkModelImporter {
 public:
  // `read_store` reads a bookmark.db into a detached tree (the adapter's
  // ReadOtherStore); null when it cannot be read.
  using StoreReader = std::function<std::unique_ptr<CBookmarkNode>(const std::u16string&)>;
  explicit CBookmarkSqliteImporter(StoreReader read_store) : read_store_(std::move(read_store)) {}
  std::unique_ptr<CBookmarkNode> Import(const std::u16string& path) override { return read_store_(path); }

 private:
  StoreReader read_store_;
};

}  // namespace Bookmarks
