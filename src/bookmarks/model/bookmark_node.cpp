/*
 * Constructs nodes and flattens titles to a single line as they are stored.
 */
#include "bookmarks/model/bookmark_node.h"

#include "platform/clock.h"

namespace Bookmarks {

const std::u16string CBookmarkNode::kRootId(32, u'0');

// The type is settled here from the address; a later set_url leaves it unchanged.
CBookmarkNode::CBookmarkNode(const std::u16string& url)
    : type_(url.empty() ? kFolder : kUrl), url_(url), date_added_(platform::NowUnixSeconds()) {}

CBookmarkNode::~CBookmarkNode() = default;

std::u16string CBookmarkNode::NormalizeTitle(std::u16string_view title) {
  std::u16string out(title);
  for (char16_t& c : out) {
    // One space per character, so CR LF becomes two spaces and the length stays.
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'\u2028' || c == u'\u2029') c = u' ';
  }
  return out;
}

void CBookmarkNode::set_title(std::u16string_view title) { title_ = NormalizeTitle(title); }

}  // namespace Bookmarks
