// The model's importers and exporter: Netscape bookmark files both ways and
// another user's bookmark store.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bookmarks/model/bookmark_model.h"

namespace Bookmarks {

class CBookmarkHtmlExporter final : public IBookmarkModelExporter {
 public:
  // `model` is not owned.
  explicit CBookmarkHtmlExporter(IBookmarkModel* model) : model_(model) {}
  // Writes the model's whole tree; false when the file cannot be written,
  // and an older file of that name then stays as it was.
  bool Export(const std::u16string& path) override;

 private:
  IBookmarkModel* model_;
};

class CBookmarkHtmlImporter final : public IBookmarkModelImporter {
 public:
  explicit CBookmarkHtmlImporter(CBookmarkModel* model) : model_(model) {}
  // Null when the file cannot be read.
  std::unique_ptr<CBookmarkNode> Import(const std::u16string& path) override;

 private:
  CBookmarkModel* model_;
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
