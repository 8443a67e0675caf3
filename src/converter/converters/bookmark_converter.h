// Carries the legacy default user's bookmarks ("bookmark_v2", an XML tree)
// into the default user's bookmark store, which it replaces.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"
#include "converter/converters/converter_base.h"
#include "converter/converters/legacy_records.h"

class CBookmarkConverter : public CBrowserDataConverterBase {
 public:
  CBookmarkConverter();
  ~CBookmarkConverter() override;

  // Reads "bookmark_v2" of the default user ("default", any case; 0 for
  // every other user). 1 when the document parsed, also when it holds no
  // item; 0 when it is missing, unreadable or not XML.
  int parse(const std::u16string& source, const std::u16string& user) override;
  // Builds the new store beside the old one and puts it in the old one's
  // place only once the whole tree is in it; then marks the migration done.
  // A second conversion for the same store in one run (another legacy folder
  // of the user) adds to what the first put in place.
  // 1 on success and when nothing was read; 0 when the store was left as it
  // was because the new one could not be built or put in place.
  int convert(const std::u16string& source, const std::u16string& user) override;
  std::optional<ConversionCounts> counts() const override { return counts_; }

  // The read items as a tree below a container root, in document order; an
  // item whose parent was not met before it, or is no folder, is left out
  // with its subtree (`dropped`, when given, gets how many items that left out).
  std::unique_ptr<Bookmarks::CBookmarkNode> BuildLegacyTree(const Bookmarks::NodeIdAssigner& assign_id, int64_t now,
                                                            size_t* dropped = nullptr) const;
  size_t record_count() const { return records_.size(); }

  // Where the new store is built before it replaces `store_path`.
  static std::u16string StagingPathFor(const std::u16string& store_path);

 private:
  ConversionCounts counts_;

  std::u16string legacy_path_;
  // By the value of the item element's first attribute; a later item with
  // the same key replaces the earlier record.
  std::map<std::u16string, LegacyRecord> records_;
  // Keys in the order their items were met (pre-order: parents first).
  std::vector<std::u16string> document_order_;
};
