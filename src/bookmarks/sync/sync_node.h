// CSyncNode: one node of a sync model, the storage-side mirror of one item of
// the synced data (for bookmarks: one bookmark or folder). The base class
// carries what every data type shares; a data type's kind adds its payload.
//
// A node is a record: its fields are public and changed by its sync model,
// which keeps its indexes in step (a node is unindexed before any field that
// an index orders or keys by changes, and indexed again afterwards).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bookmarks/sync/unique_position.h"

namespace sw::sync {
class Data;
class Item;
}  // namespace sw::sync
namespace pugi {
class xml_node;
}  // namespace pugi

namespace Sync {

class CSyncModel;

// The id under which the top-level nodes stand; the root itself is never a node.
inline constexpr char16_t kRootId[] = u"00000000000000000000000000000000";
inline constexpr int32_t kNodeTypeFolder = 1;

// A text that many nodes hold the same value of (the GUID of the model that
// made or last changed them): copies share one string.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::u16string text)  // NOLINT: stands in for a plain string
      : text_(text.empty() ? nullptr : std::make_shared<const std::u16string>(std::move(text))) {}

  const std::u16string& str() const;
  operator std::u16string_view() const { return str(); }  // NOLINT: reads as the text
  bool empty() const { return !text_ || text_->empty(); }
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }

 private:
  std::shared_ptr<const std::u16string> text_;
};

class CSyncNode {
 public:
  explicit CSyncNode(int32_t node_type) : type(node_type) {}
  virtual ~CSyncNode();
  CSyncNode(const CSyncNode&) = delete;
  CSyncNode& operator=(const CSyncNode&) = delete;

  // The node's unique keys (appended to `keys`): two live nodes must never
  // share one. The base kind has none.
  virtual void CollectUniqueKeys(std::vector<std::u16string>& keys) const;
  // Takes the payload out of a stored or received Data message.
  virtual void ReadPayload(const sw::sync::Data& data);
  // Writes the payload into `data`.
  virtual void WritePayload(sw::sync::Data& data) const;
  // Whether `data` carries this kind's payload.
  virtual bool HasPayload(const sw::sync::Data& data) const;
  // Copies the payload fields from another node of the same kind.
  virtual void CopyPayload(const CSyncNode& other);
  // Gives the node a fresh id.
  virtual void RegenerateId();
  // The node's attributes in the XML dump.
  virtual void WriteXmlAttributes(pugi::xml_node& element) const;

  bool is_folder() const { return type == kNodeTypeFolder; }
  bool is_top_level() const { return parent_id == kRootId; }

  CSyncModel* owner = nullptr;  // not owned
  std::u16string id;            // 32 hexadecimal digits
  int32_t type = 0;             // 1 folder, otherwise a bookmark
  std::u16string parent_id;
  CUniquePosition position;
  bool deleted = false;
  int64_t client_create_time = 0;
  int64_t client_update_time = 0;
  int64_t server_create_time = 0;
  int64_t server_update_time = 0;
  SharedText create_guid;
  SharedText update_guid;
  int64_t version = 0;
  int32_t local_sync_status = 0;  // 1 while a local write is pending
  uint64_t local_task = 0;        // the task that carries the pending write
  int32_t cloud_sync_status = 0;  // 1 while an upload is pending
  uint64_t cloud_task = 0;
  int32_t cloud_retry = 0;
  // True once the store is known to hold a row for the node (it was loaded
  // from there, or a write of it committed). Only a hint for writing: a new
  // row is inserted directly, and an insert that finds the row updates it.
  bool stored = false;

  // The keys under which the owning model indexed the node; kept so that
  // unindexing removes exactly what indexing added.
  std::vector<std::u16string> indexed_keys;
};

// A node as a wire item and back. Reading: an absent parent_id means the
// root, the node is a folder exactly when the item's type is 2, and the
// payload is read by the node's kind; local statuses are left alone.
void WriteItem(const CSyncNode& node, sw::sync::Item& item);
void ReadItem(const sw::sync::Item& item, CSyncNode& node);

using NodeList = std::vector<CSyncNode*>;
using OwnedNodes = std::vector<std::unique_ptr<CSyncNode>>;

}  // namespace Sync
