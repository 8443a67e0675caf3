// Feeds outside bytes to what reads the bookmark sync store and its wire
// messages: a row's data blob (a Data message) and position text as the
// local syncer reads them, a wire item read into a bookmark node and written
// back, the unique-position arithmetic on positions from the input, and a
// set of items loaded into a bookmark sync model (its tree checks and
// repairs, with no store behind it, so every write fails as with a broken
// store). The first byte picks the path; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "bookmarks/sync/bookmark_sync_model.h"
#include "bookmarks/sync/bookmark_sync_node.h"
#include "bookmarks/sync/unique_position.h"
#include "platform/text.h"
#include "sync.pb.h"

namespace {

using Sync::CBookmarkSyncNode;
using Sync::CUniquePosition;

void Exercise(const CBookmarkSyncNode& node) {
  std::vector<std::u16string> keys;
  node.CollectUniqueKeys(keys);
  if (keys.size() != 1) std::abort();
  pugi::xml_document doc;
  pugi::xml_node element = doc.append_child("node");
  node.WriteXmlAttributes(element);
}

// A row's blob, as the local syncer reads it; what the node holds then
// survives being written and read again.
void Blob(const std::string& blob, bool folder) {
  sw::sync::Data data;
  if (!data.ParseFromString(blob)) return;
  CBookmarkSyncNode node(folder ? Sync::kNodeTypeFolder : 0);
  node.parent_id = Sync::kRootId;
  node.ReadPayload(data);
  Exercise(node);
  sw::sync::Data written;
  node.WritePayload(written);
  sw::sync::Data reread;
  if (!reread.ParseFromString(written.SerializeAsString())) std::abort();
  CBookmarkSyncNode again;
  again.ReadPayload(reread);
  if (again.title != node.title || again.url != node.url || again.special_tag != node.special_tag) std::abort();
}

void WireItem(const std::string& bytes) {
  sw::sync::Item item;
  // What ParseFromString does, without its log line for a missing id.
  if (!item.ParsePartialFromString(bytes) || !item.IsInitialized()) return;
  CBookmarkSyncNode node;
  Sync::ReadItem(item, node);
  Exercise(node);
  sw::sync::Item written;
  Sync::WriteItem(node, written);
  CBookmarkSyncNode again;
  Sync::ReadItem(written, again);
  if (again.id != node.id || again.parent_id != node.parent_id || again.position.bytes() != node.position.bytes() ||
      again.type != node.type || again.title != node.title || again.url != node.url) {
    std::abort();
  }
}

// The order and density promises: a new position lies strictly between two
// that differ, and the factories stay within MIN and MAX.
void Positions(std::string_view in) {
  if (in.size() < 2) return;
  const int divisor = static_cast<unsigned char>(in[0]) + 1;
  const size_t split = static_cast<unsigned char>(in[1]) % (in.size() - 1);
  in.remove_prefix(2);
  const CUniquePosition a{std::string(in.substr(0, split))};
  const CUniquePosition b{std::string(in.substr(split))};
  const CUniquePosition mid = CUniquePosition::Between(a, b, divisor);
  if (a != b && !((a < mid && mid < b) || (b < mid && mid < a))) std::abort();
  if (a == b && mid != a) std::abort();
  if (a.Compare(b) != -b.Compare(a)) std::abort();
  for (const CUniquePosition& p : {a, b}) {
    if (!(CUniquePosition::Min() < p) || !(p < CUniquePosition::Max())) continue;
    const CUniquePosition after = CUniquePosition::PositionAfter(p);
    const CUniquePosition before = CUniquePosition::PositionBefore(p);
    if (!(p < after && after < CUniquePosition::Max())) std::abort();
    if (!(CUniquePosition::Min() < before && before < p)) std::abort();
  }
}

// A row's position text, as the local syncer reads it.
void PositionText(const std::string& bytes) {
  const std::u16string hex = text::FromUtf8(bytes);
  CUniquePosition position;
  if (!CUniquePosition::FromHex(hex, position)) return;
  CUniquePosition back;
  if (!CUniquePosition::FromHex(position.ToHex(), back) || back.bytes() != position.bytes()) std::abort();
}

// The changed items of a collection as the rows of a store.
void LoadModel(const std::string& bytes) {
  sw::sync::Collection collection;
  if (!collection.ParsePartialFromString(bytes)) return;
  Sync::CBookmarkSyncModel model(nullptr);
  Sync::OwnedNodes rows;
  for (const sw::sync::Item& item : collection.changed_items()) {
    auto node = model.NewNode();
    Sync::ReadItem(item, *node);
    node->cloud_sync_status = item.extra_flag_17() ? 1 : 0;
    rows.push_back(std::move(node));
  }
  model.OnLoaded(std::move(rows), true);
  Sync::NodeList abnormal;
  model.FindAbnormal(abnormal);
  pugi::xml_document doc;
  pugi::xml_node element = doc.append_child("model");
  model.WriteXmlChildren(element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: Blob(input, data[0] & 8); break;
    case 1: WireItem(input); break;
    case 2: Positions(input); break;
    case 3: PositionText(input); break;
    default: LoadModel(input); break;
  }
  return 0;
}
