/*
 * Turns nodes into protobuf items and back, and into XML attributes for a dump. WriteItem and
 * ReadItem handle the common fields and leave the rest to the virtual payload methods, which do
 * nothing here until a derived kind overrides them. The two must stay in step, as a field handled
 * by only one is lost on a round trip. The local and cloud sync statuses appear in the XML only,
 * not in the item.
 */
#include "bookmarks/sync/sync_node.h"

#include <pugixml.hpp>
#include <string>

#include "platform/text.h"
#include "sync.pb.h"

namespace Sync {

CSyncNode::~CSyncNode() = default;

void CSyncNode::CollectUniqueKeys(std::vector<std::u16string>&) const {}
void CSyncNode::ReadPayload(const sw::sync::Data&) {}
const std::u16string& SharedText::str() const {
  // Static, so the reference returned for an absent text stays valid.
  static const std::u16string kEmpty;
  return text_ ? *text_ : kEmpty;
}

void CSyncNode::WritePayload(sw::sync::Data&) const {}
bool CSyncNode::HasPayload(const sw::sync::Data&) const { return false; }
void CSyncNode::CopyPayload(const CSyncNode&) {}
void CSyncNode::RegenerateId() {}

void CSyncNode::WriteXmlAttributes(pugi::xml_node& element) const {
  // The lambda shares its name with the text namespace. `text::` still finds the namespace,
  // because lookup before `::` ignores variables.
  auto text = [&](const char* name, const std::u16string& value) {
    element.append_attribute(name).set_value(text::ToUtf8(value).c_str());
  };
  auto number = [&](const char* name, int64_t value) {
    element.append_attribute(name).set_value(std::to_string(value).c_str());
  };
  auto flag = [&](const char* name, bool value) { element.append_attribute(name).set_value(value ? "true" : "false"); };
  text("id", id);
  element.append_attribute("type").set_value(is_folder() ? "folder" : "normal");
  text("parent_id", parent_id);
  text("position", position.ToHex());
  flag("deleted", deleted);
  number("version", version);
  number("client_create_time", client_create_time);
  number("client_update_time", client_update_time);
  number("server_create_time", server_create_time);
  number("server_update_time", server_update_time);
  text("create_guid", create_guid.str());
  text("update_guid", update_guid.str());
  number("local_sync_status", local_sync_status);
  number("cloud_sync_status", cloud_sync_status);
}

void WriteItem(const CSyncNode& node, sw::sync::Item& item) {
  // Lets a caller reuse one item without fields of the previous node showing through.
  item.Clear();
  item.set_id(text::ToUtf8(node.id));
  item.set_parent_id(text::ToUtf8(node.parent_id));
  // Raw bytes here, whereas the XML dump writes the position as hex.
  item.set_position(node.position.bytes());
  item.set_version(node.version);
  item.set_server_update_time(node.server_update_time);
  item.set_server_create_time(node.server_create_time);
  item.set_type(node.is_folder() ? sw::sync::ITEM_TYPE_FOLDER : sw::sync::ITEM_TYPE_NORMAL);
  // mutable_data creates the data message, so it is present even when the payload writes nothing.
  node.WritePayload(*item.mutable_data());
  item.set_deleted(node.deleted);
  item.set_client_update_time(node.client_update_time);
  item.set_client_create_time(node.client_create_time);
  item.set_create_guid(text::ToUtf8(node.create_guid.str()));
  item.set_update_guid(text::ToUtf8(node.update_guid.str()));
}

void ReadItem(const sw::sync::Item& item, CSyncNode& node) {
  node.id = text::FromUtf8(item.id());
  // Only an absent parent means the root; one that is present but empty is kept as empty.
  node.parent_id = item.has_parent_id() ? text::FromUtf8(item.parent_id()) : std::u16string(kRootId);
  node.position = CUniquePosition(item.position());
  node.version = item.version();
  node.server_update_time = item.server_update_time();
  node.server_create_time = item.server_create_time();
  // Every type other than folder reads as 0.
  node.type = item.type() == sw::sync::ITEM_TYPE_FOLDER ? kNodeTypeFolder : 0;
  // Runs after id, parent and type are set, so an override may use those, but not the deleted
  // flag, client times or guids read below.
  node.ReadPayload(item.data());
  node.deleted = item.deleted();
  node.client_update_time = item.client_update_time();
  node.client_create_time = item.client_create_time();
  node.create_guid = text::FromUtf8(item.create_guid());
  node.update_guid = text::FromUtf8(item.update_guid());
}

}  // namespace Sync
