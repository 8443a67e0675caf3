/*
 * Supplies the bookmark-specific parts of the tree sync model: making nodes, drawing ids and
 * resolving duplicates. RepairDuplicates receives nodes sharing a unique key, marks the surplus
 * ones deleted and records them in `changed`; it frees nothing.
 */
#include "bookmarks/sync/bookmark_sync_model.h"

#include <algorithm>

#include "base/trace.h"
#include "bookmarks/sync/bookmark_sync_node.h"
#include "bookmarks/sync/node_id.h"
#include "platform/clock.h"

namespace Sync {
namespace {

// The id breaks ties between equal times, so the outcome does not depend on the order of the
// input.
bool ByUpdateTimeThenId(const CSyncNode* a, const CSyncNode* b) {
  if (a->client_update_time != b->client_update_time) return a->client_update_time < b->client_update_time;
  return a->id < b->id;
}

}  // namespace

CBookmarkSyncModel::CBookmarkSyncModel(CTreeSyncAdapter* owner)
    : CTreeSyncModel(owner, kDataTypeBookmarks),
      random_(static_cast<std::minstd_rand::result_type>(platform::NowUnixSeconds())) {
  base::WriteTrace(QV_TRACE_SITE(base::kTraceProcessStart), u"Enter CBookmarkSyncModel constructor",
                       base::kTraceThreadUi);
}

CBookmarkSyncModel::~CBookmarkSyncModel() = default;

std::unique_ptr<CSyncNode> CBookmarkSyncModel::NewNode() {
  if (data_type_ != kDataTypeBookmarks) return nullptr;
  return std::make_unique<CBookmarkSyncNode>();
}

std::optional<std::u16string> CBookmarkSyncModel::NewNodeId(const CSyncNode& node) {
  const auto* bookmark = dynamic_cast<const CBookmarkSyncNode*>(&node);
  if (!bookmark) return std::nullopt;
  return GenerateNodeId(guid(), user_id(), bookmark->is_folder(), bookmark->title, bookmark->url, NextRandom());
}

uint32_t CBookmarkSyncModel::NextRandom() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<uint32_t>(random_());
}

void CBookmarkSyncModel::RepairDuplicates(const NodeList& list_in, ChangedNodes& changed) {
  if (list_in.empty()) return;
  NodeList list = list_in;
  std::sort(list.begin(), list.end(), ByUpdateTimeThenId);
  // The first node speaks for all: the unique key contains the kind, so a list never mixes folders
  // and bookmarks. With update times 10, 20 and 30, bookmarks keep 30 and folders keep 10.
  if (!list.front()->is_folder()) {
    // The most recently changed bookmark stays.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      list[i]->deleted = true;
      changed.Add(list[i]);
    }
    return;
  }
  // The least recently changed folder stays and gathers the others' children.
  CSyncNode* kept = list.front();
  for (size_t i = 1; i < list.size(); ++i) {
    CSyncNode* other = list[i];
    if (const ChildSet* children = Children(other->id)) {
      // Gathered before the first move, so the set is not walked while children leave it.
      NodeList live;
      for (CSyncNode* child : *children) {
        if (!child->deleted) live.push_back(child);
      }
      for (CSyncNode* child : live) MoveToEndOf(child, kept->id, changed);
    }
    // Marked only after its live children have moved to the kept folder.
    other->deleted = true;
    changed.Add(other);
  }
}

}  // namespace Sync
