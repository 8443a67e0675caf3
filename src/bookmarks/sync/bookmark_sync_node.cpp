/*
 * Holds what a bookmark node adds to a sync node: its duplicate key, its payload in the protobuf
 * message, its copy and its XML attributes. Reading and writing the payload cover the same three
 * strings, so a field added to one belongs in the other and in CopyPayload.
 */
#include "bookmarks/sync/bookmark_sync_node.h"

#include <pugixml.hpp>

#include "base/md5.h"
#include "bookmarks/sync/sync_model.h"
#include "platform/text.h"
#include "sync.pb.h"

namespace Sync {

// A folder News under parent P hashes "P_F_News". A bookmark's title is left out, so one URL under
// two titles in the same folder gives the same key, while in two folders it gives different ones.
void CBookmarkSyncNode::CollectUniqueKeys(std::vector<std::u16string>& keys) const {
  // The digest of "PARENT_KIND_TEXT" in UTF-16LE.
  base::Md5 md5;
  md5.UpdateUtf16Le(parent_id);
  md5.UpdateUtf16Le(is_folder() ? u"_F_" : u"_U_");
  md5.UpdateUtf16Le(is_folder() ? title : url);
  keys.push_back(md5.FinalHex16());
}

void CBookmarkSyncNode::ReadPayload(const sw::sync::Data& data) {
  const sw::sync::Bookmark& bookmark = data.bookmark();  // the default instance when absent
  title = text::FromUtf8(bookmark.title());
  url = text::FromUtf8(bookmark.url());
  special_tag = text::FromUtf8(bookmark.special_tag());
}

void CBookmarkSyncNode::WritePayload(sw::sync::Data& data) const {
  // Written into the message's own strings: a message reused for many rows
  // keeps their memory.
  sw::sync::Bookmark* bookmark = data.mutable_bookmark();
  text::AssignUtf8(*bookmark->mutable_url(), url);
  text::AssignUtf8(*bookmark->mutable_title(), title);
  text::AssignUtf8(*bookmark->mutable_special_tag(), special_tag);
}

bool CBookmarkSyncNode::HasPayload(const sw::sync::Data& data) const { return data.has_bookmark(); }

void CBookmarkSyncNode::CopyPayload(const CSyncNode& other) {
  const auto* source = dynamic_cast<const CBookmarkSyncNode*>(&other);
  // A node of another type leaves this one unchanged.
  if (!source) return;
  title = source->title;
  url = source->url;
  special_tag = source->special_tag;
}

void CBookmarkSyncNode::RegenerateId() {
  if (!owner) return;
  // The old id stays when the owner has none to offer.
  if (auto new_id = owner->NewNodeId(*this)) id = std::move(*new_id);
}

void CBookmarkSyncNode::WriteXmlAttributes(pugi::xml_node& element) const {
  CSyncNode::WriteXmlAttributes(element);
  element.append_attribute("title").set_value(text::ToUtf8(title).c_str());
  element.append_attribute("url").set_value(text::ToUtf8(url).c_str());
  if (!special_tag.empty()) element.append_attribute("special_tag").set_value(text::ToUtf8(special_tag).c_str());
}

}  // namespace Sync
