// The Netscape bookmark-file format that browsers exchange: writing a tree
// as such a file and reading one back into a detached tree.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bookmarks/model/bookmark_node.h"

namespace Bookmarks {

// Gives a node of a tree under construction its id.
using NodeIdAssigner = std::function<void(CBookmarkNode&)>;

// The whole file for the children of `root`: UTF-8, CR LF line ends.
std::string WriteBookmarkHtml(const CBookmarkNode& root);

// Reads a bookmark file (its bytes as stored) into a detached tree: a root
// folder with the all-zero id and an empty title owning what was read. Lines
// that do not parse are skipped; an item whose title holds line breaks is
// read across them; `now` dates nodes without a usable date.
std::unique_ptr<CBookmarkNode> ParseBookmarkHtml(std::string_view bytes, const NodeIdAssigner& assign_id,
                                                 int64_t now);

// The title escaping of the writer: < > & " ' as entities, byte by byte.
std::string EscapeHtmlTitle(std::string_view utf8);
// The entities the writer produces (and numeric character references) back
// to their characters; anything else stays as it stands.
std::string DecodeHtmlEntities(std::string_view text);

}  // namespace Bookmarks
