// A one-line picture of a bookmark tree for comparisons in tests:
// folders as "title[children]", bookmarks as "title=url", siblings
// separated by spaces. Only the children of `root` are drawn.
#pragma once

#include <string>

#include "bookmarks/model/bookmark_node.h"
#include "platform/text.h"

namespace qvtest {

inline std::string DescribeChildren(const Bookmarks::CBookmarkNode& root) {
  std::string out;
  for (const auto& child : root.children()) {
    if (!out.empty()) out += ' ';
    out += text::ToUtf8(child->title());
    if (child->is_folder()) {
      out += '[' + DescribeChildren(*child) + ']';
    } else {
      out += '=' + text::ToUtf8(child->url());
    }
  }
  return out;
}

}  // namespace qvtest
