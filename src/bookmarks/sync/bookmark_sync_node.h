// CBookmarkSyncNode: the sync node of a bookmark or folder, carrying its
// title, URL and special tag.
#pragma once

#include <string>

#include "bookmarks/sync/sync_node.h"

namespace Sync {

class CBookmarkSyncNode final : public CSyncNode {
 public:
  explicit CBookmarkSyncNode(int32_t node_type = 0) : CSyncNode(node_type) {}

  // One key: MD5 of "<parent id>_F_<title>" for a folder or
  // "<parent id>_U_<url>" for a bookmark.
  void CollectUniqueKeys(std::vector<std::u16string>& keys) const override;
  void ReadPayload(const sw::sync::Data& data) override;
  // Writes url, title and special_tag, all three always.
  void WritePayload(sw::sync::Data& data) const override;
  bool HasPayload(const sw::sync::Data& data) const override;
  void CopyPayload(const CSyncNode& other) override;
  void RegenerateId() override;
  void WriteXmlAttributes(pugi::xml_node& element) const override;

  std::u16string title;
  std::u16string url;
  std::u16string special_tag;
};

}  // namespace Sync
