#include "bookmarks/sync/sync_node.h"

#include <pugixml.hpp>
#include <string>

#include "platform/text.h"

namespace Sync {

CSyncNode::~CSyncNode() = default;

void CSyncNode::CollectUniqueKeys(std::vector<std::u16string>&) const {}
void CSyncNode::ReadPayload(const sw::sync::Data&) {}
void CSyncNode::WritePayload(sw::sync::Data&) const {}
bool CSyncNode::HasPayload(const sw::sync::Data&) const { return false; }
void CSyncNode::CopyPayload(const CSyncNode&) {}
void CSyncNode::RegenerateId() {}

void CSyncNode::WriteXmlAttributes(pugi::xml_node& element) const {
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
  text("create_guid", create_guid);
  text("update_guid", update_guid);
  number("local_sync_status", local_sync_status);
  number("cloud_sync_status", cloud_sync_status);
}

}  // namespace Sync
