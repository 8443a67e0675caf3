// The sync model's XML dump: the tree from the root id, then every node the
// walk from the root does not reach.
#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "bookmarks/sync/tree_sync_model.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace Sync {
namespace {

// Dumps nested deeper than this are not indented.
constexpr int kMaxIndentedDumpDepth = 128;

}  // namespace

void CTreeSyncModel::WriteXmlChildren(pugi::xml_node& element) {
  std::unordered_set<const CSyncNode*> reached;
  // Depth-first, children in sibling order; a node is written once even when
  // its parent chain loops back to it. Iterative: a store may nest far
  // deeper than the stack. Each frame holds the element being filled and
  // where its children's walk stands.
  struct Frame {
    pugi::xml_node element;
    const ChildSet* children;
    ChildSet::const_iterator next;
  };
  std::vector<Frame> stack;
  auto open = [&](pugi::xml_node e, const std::u16string& parent_id) {
    if (const ChildSet* children = Children(parent_id)) stack.push_back({e, children, children->begin()});
  };
  open(element, kRootId);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children->end()) {
      stack.pop_back();
      continue;
    }
    CSyncNode* child = *frame.next++;
    if (!reached.insert(child).second) continue;
    pugi::xml_node e = frame.element.append_child("SyncNode");
    child->WriteXmlAttributes(e);
    open(e, child->id);
  }
  for (CSyncNode* node : NodesInIdOrder()) {
    if (reached.count(node) != 0) continue;
    pugi::xml_node e = element.append_child("AbnormalSyncNode");
    node->WriteXmlAttributes(e);
  }
}

bool CSyncModel::Dump(const std::u16string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version").set_value("1.0");
  decl.append_attribute("encoding").set_value("utf-8");
  pugi::xml_node root = doc.append_child("SyncModel");
  root.append_attribute("user_id").set_value(std::to_string(user_id_).c_str());
  root.append_attribute("sync_timestamp").set_value(std::to_string(sync_timestamp_).c_str());
  root.append_attribute("guid").set_value(text::ToUtf8(guid()).c_str());
  root.append_attribute("local_sync_enable").set_value(local_sync_enabled_ ? "true" : "false");
  root.append_attribute("cloud_sync_enable").set_value(cloud_sync_enabled_ ? "true" : "false");
  WriteXmlChildren(root);

  struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  // Indentation grows with the depth: a deep store's dump is written one
  // element a line without it, so that its size stays in step with the
  // store's.
  struct DepthWalker : pugi::xml_tree_walker {
    int deepest = 0;
    bool for_each(pugi::xml_node&) override {
      deepest = std::max(deepest, depth());
      return true;
    }
  } depth;
  doc.traverse(depth);
  doc.save(writer, depth.deepest <= kMaxIndentedDumpDepth ? "  " : "", pugi::format_default, pugi::encoding_utf8);
  return platform::WriteFileAtomic(path, writer.out);
}

}  // namespace Sync
