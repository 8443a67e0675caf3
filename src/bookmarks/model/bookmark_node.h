// A bookmark or a bookmark folder.
#pragma once

#include <cstdint>
#include <string>

#include "bookmarks/model/tree_node.h"

namespace Bookmarks {

class CBookmarkNode : public CTreeNode<CBookmarkNode> {
 public:
  enum Type : int32_t { kUrl = 0, kFolder = 1 };

  // The root's id: 32 zeros.
  static const std::u16string kRootId;

  // A folder when `url` is empty, a bookmark otherwise; dated now.
  explicit CBookmarkNode(const std::u16string& url);
  ~CBookmarkNode() override;

  bool is_folder() const { return type_ == kFolder; }
  bool is_url() const { return type_ == kUrl; }

  const std::u16string& id() const { return id_; }
  void set_id(std::u16string id) { id_ = std::move(id); }
  int32_t type() const { return type_; }
  void set_type(int32_t type) { type_ = type; }
  const std::u16string& title() const { return title_; }
  // Stores the title with every line break, tab and paragraph separator
  // replaced by one space each: titles are single-line texts everywhere.
  void set_title(std::u16string_view title);
  const std::u16string& url() const { return url_; }
  void set_url(std::u16string url) { url_ = std::move(url); }
  int64_t date_added() const { return date_added_; }
  void set_date_added(int64_t seconds) { date_added_ = seconds; }
  const std::u16string& special_tag() const { return special_tag_; }
  void set_special_tag(std::u16string tag) { special_tag_ = std::move(tag); }

  // The title as set_title stores it.
  static std::u16string NormalizeTitle(std::u16string_view title);

 private:
  std::u16string id_;
  int32_t type_ = kUrl;
  std::u16string title_;
  std::u16string url_;
  int64_t date_added_ = 0;  // seconds since 1970
  std::u16string special_tag_;
};

}  // namespace Bookmarks
