/*
 * Holds the nodes of one data type in memory and turns changes to them into pending local and
 * cloud writes. An update or move finds the stored node, refuses a clash with another live node's
 * key, takes the node out of the key index, edits it, indexes it again and marks it for both
 * syncers. Outcomes of local writes come back through OnTaskResult, which clears the pending state
 * and drops a deleted node once neither side owes a write. The mutex is recursive because these
 * methods call one another while holding it. Consistency checks and repairs have empty bodies
 * here, for a derived kind to fill in.
 */
#include "bookmarks/sync/sync_model.h"

#include <algorithm>
#include <utility>

#include "base/guid.h"
#include "base/md5.h"
#include "bookmarks/sync/cloud_syncer.h"
#include "bookmarks/sync/local_syncer.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "sync.pb.h"

namespace Sync {

using Lock = std::lock_guard<std::recursive_mutex>;

// The syncers receive `this` while members declared after them, mutex_ among them, are not yet
// constructed. Their constructors may keep the pointer but must not call back into the model.
CSyncModel::CSyncModel(CTreeSyncAdapter* owner, int32_t data_type)
    : owner_(owner),
      data_type_(data_type),
      local_syncer_(std::make_unique<CLocalSyncer>(this)),
      cloud_syncer_(std::make_unique<CCloudSyncer>(this)) {}

CSyncModel::~CSyncModel() {
  // The syncers go first: they hold pointers to nodes.
  local_syncer_.reset();
  cloud_syncer_.reset();
  // The index keys are views of text inside the nodes, so the index is emptied before the nodes
  // are destroyed.
  key_index_.clear();
  nodes_.clear();
}

// ---- Virtual operations with the base kind's bodies.

void CSyncModel::OnLoaded(OwnedNodes, bool) {}

void CSyncModel::Clear() {
  Lock lock(mutex_);
  key_index_.clear();
  nodes_.clear();
}

void CSyncModel::IndexNode(CSyncNode* node) {
  if (node == keys_collected_for_) {
    // The mark serves one call only: a later IndexNode of the same node must collect afresh, since
    // its payload may have changed.
    keys_collected_for_ = nullptr;  // AddNode collected them into indexed_keys
  } else {
    node->indexed_keys.clear();
    node->CollectUniqueKeys(node->indexed_keys);
  }
  // When the key is already present, the map keeps its existing view and only the list grows. The
  // view therefore belongs to the node listed first.
  for (const std::u16string& key : node->indexed_keys) key_index_[std::u16string_view(key)].push_back(node);
}

// Works from indexed_keys, the keys as they were when indexed, so it must run before the node's
// contents are replaced. Example: A and B share a key and the map views A's copy. Unindexing A
// leaves the list {B}, and the entry is rebuilt on B's copy, because A's text is freed at the end.
// Unindexing B instead just shortens the list.
void CSyncModel::UnindexNode(CSyncNode* node) {
  for (const std::u16string& key : node->indexed_keys) {
    auto it = key_index_.find(key);
    if (it == key_index_.end()) continue;
    NodeList& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
    if (list.empty()) {
      key_index_.erase(it);
    } else if (it->first.data() == key.data()) {
      // The key viewed this node's copy: a node that stays lends its own.
      NodeList staying = std::move(list);
      key_index_.erase(it);
      const auto& keys = staying.front()->indexed_keys;
      const auto own = std::find(keys.begin(), keys.end(), key);
      if (own != keys.end()) key_index_.emplace(std::u16string_view(*own), std::move(staying));
    }
  }
  node->indexed_keys.clear();
}

int CSyncModel::FindAbnormal(NodeList& out) {
  out.clear();
  return kAbnormalNone;
}

void CSyncModel::RepairAbnormal(const NodeList&, int, ChangedNodes&) {}
bool CSyncModel::IsInconsistentInsert(const CSyncNode&) { return false; }
void CSyncModel::RepairDuplicates(const NodeList&, ChangedNodes&) {}

int CSyncModel::DiagnoseNode(const CSyncNode&, NodeList& out) {
  out.clear();
  return kAbnormalNone;
}

void CSyncModel::WriteXmlChildren(pugi::xml_node&) {}

std::unique_ptr<CSyncNode> CSyncModel::NewNode() { return nullptr; }

std::optional<std::u16string> CSyncModel::NewNodeId(const CSyncNode&) { return std::nullopt; }

// ---- Users and the store.

bool CSyncModel::SetUser(uint64_t user_id, const std::u16string& path) {
  Lock lock(mutex_);
  user_id_ = user_id;
  const bool ok = local_syncer_->SetStorePath(user_id, path);
  cloud_syncer_->SetUser(user_id);
  // User 0 has no cloud side. A non-zero id leaves the flag as it was, unlike LoadUser, which sets
  // it either way.
  if (user_id == 0) cloud_sync_enabled_ = false;
  return ok;
}

bool CSyncModel::Load() {
  Lock lock(mutex_);
  // InsertLoaded only ever raises this value, so a larger one from an earlier load would otherwise
  // survive.
  sync_timestamp_ = 0;
  return local_syncer_->DoLoad();
}

bool CSyncModel::LoadUser(uint64_t user_id, const std::u16string& path) {
  Lock lock(mutex_);
  user_id_ = user_id;
  local_sync_enabled_ = true;
  cloud_sync_enabled_ = user_id != 0;
  cloud_syncer_->SetUser(user_id);
  return local_syncer_->LoadStore(user_id, path);
}

// The order matters: pending entries refer to nodes, so they are flushed while both store and
// nodes exist, and Clear comes last. The flush goes straight to the syncer, so an open batch does
// not hold it back.
void CSyncModel::UnloadUser() {
  Lock lock(mutex_);
  cloud_syncer_->Stop();
  // Gathered changes belong to the store being let go of.
  if (local_syncer_->has_pending()) local_syncer_->FlushPending();
  local_syncer_->ResetStore();
  sync_timestamp_ = 0;
  Clear();
}

bool CSyncModel::Close() {
  Lock lock(mutex_);
  // Nothing may stay behind for a store that is closed: whoever closes it
  // may move or replace the file next.
  if (local_syncer_->has_pending()) local_syncer_->FlushPending();
  const bool ok = local_syncer_->CloseStore();
  cloud_syncer_->Close();
  // A write that failed puts its nodes back on the pending list: the store
  // then lacks rows the model holds, and whoever closes it must know before
  // it puts the file anywhere.
  return ok && !local_syncer_->has_pending();
}

// ---- Changes.

CUniquePosition CSyncModel::PositionFor(const std::u16string& previous_id, const std::u16string& next_id) {
  // An id that is empty or not found counts as no neighbour on that side. With neither neighbour
  // the node gets the initial position, as for the first child of a folder.
  const CSyncNode* prev = previous_id.empty() ? nullptr : FindNode(previous_id);
  const CSyncNode* next = next_id.empty() ? nullptr : FindNode(next_id);
  if (prev && next) return CUniquePosition::Between(prev->position, next->position, 2);
  if (prev) return CUniquePosition::PositionAfter(prev->position);
  if (next) return CUniquePosition::PositionBefore(next->position);
  return CUniquePosition::InitialPosition();
}

// A node sharing two keys with `node` is listed once. Deleted nodes stay in the index, so they
// have to be filtered out here.
NodeList CSyncModel::LiveKeySharers(const CSyncNode& node) {
  NodeList out;
  for (const std::u16string& key : node.indexed_keys) {
    auto it = key_index_.find(key);
    if (it == key_index_.end()) continue;
    for (CSyncNode* other : it->second) {
      if (other != &node && !other->deleted && std::find(out.begin(), out.end(), other) == out.end()) {
        out.push_back(other);
      }
    }
  }
  return out;
}

bool CSyncModel::KeyTaken(const CSyncNode& node, const CSyncNode* self, const CSyncNode* allowed) {
  std::vector<std::u16string> keys;
  node.CollectUniqueKeys(keys);
  return AnyKeyTaken(keys, self, allowed);
}

bool CSyncModel::AnyKeyTaken(const std::vector<std::u16string>& keys, const CSyncNode* self,
                             const CSyncNode* allowed) {
  // A deleted node does not reserve its keys: a new node may take them while the old one still
  // waits to be purged.
  for (const std::u16string& key : keys) {
    auto it = key_index_.find(key);
    if (it == key_index_.end()) continue;
    for (const CSyncNode* other : it->second) {
      if (other != self && other != allowed && !other->deleted) return true;
    }
  }
  return false;
}

void CSyncModel::AddNode(std::unique_ptr<CSyncNode> node, const std::u16string& previous_id,
                         const std::u16string& next_id) {
  Lock lock(mutex_);
  if (!node) return;
  // Set before the checks below, so that IsInconsistentInsert sees the node where it would stand.
  // A node refused by any check is destroyed on return.
  node->position = PositionFor(previous_id, next_id);
  if (nodes_.count(node->id) != 0) return;
  if (IsInconsistentInsert(*node)) return;
  std::vector<std::u16string> keys;
  node->CollectUniqueKeys(keys);
  if (AnyKeyTaken(keys, node.get(), nullptr)) return;
  node->owner = this;
  CSyncNode* raw = node.get();
  // The key views the id inside the heap-allocated node, so moving the unique_ptr leaves it valid.
  nodes_.emplace(std::u16string_view(raw->id), std::move(node));
  raw->indexed_keys = std::move(keys);
  // Tells IndexNode to use the keys moved in above rather than collect them a second time.
  keys_collected_for_ = raw;
  IndexNode(raw);
  MarkCloud(raw, true);
  MarkLocal(raw, true);
}

void CSyncModel::UpdateNode(std::unique_ptr<CSyncNode> incoming) {
  Lock lock(mutex_);
  if (!incoming) return;
  CSyncNode* stored = FindNode(incoming->id);
  if (!stored) return;
  // The stored node is allowed to hold the keys, as an update that keeps its key would otherwise
  // clash with itself.
  if (KeyTaken(*incoming, incoming.get(), stored)) return;
  UnindexNode(stored);
  // Payload and creation time are all that is taken from `incoming`; parent, position and version
  // stay as stored. The update time and guid are stamped here.
  stored->CopyPayload(*incoming);
  stored->client_create_time = incoming->client_create_time;
  stored->client_update_time = platform::NowUnixSeconds();
  stored->update_guid = shared_guid();
  IndexNode(stored);
  MarkCloud(stored, true);
  MarkLocal(stored, true);
}

void CSyncModel::MoveNode(std::unique_ptr<CSyncNode> incoming, const std::u16string& previous_id,
                          const std::u16string& next_id) {
  Lock lock(mutex_);
  if (!incoming) return;
  incoming->position = PositionFor(previous_id, next_id);
  CSyncNode* stored = FindNode(incoming->id);
  if (!stored) return;
  if (KeyTaken(*incoming, incoming.get(), stored)) return;
  UnindexNode(stored);
  // A move takes only the parent and the position. Any payload change in `incoming` is dropped
  // with it.
  stored->parent_id = incoming->parent_id;
  stored->position = incoming->position;
  stored->client_update_time = platform::NowUnixSeconds();
  stored->update_guid = shared_guid();
  IndexNode(stored);
  MarkCloud(stored, true);
  MarkLocal(stored, true);
}

void CSyncModel::DeleteNodes(const std::vector<std::u16string>& ids) {
  Lock lock(mutex_);
  const int64_t now = platform::NowUnixSeconds();
  for (const std::u16string& id : ids) {
    CSyncNode* node = FindNode(id);
    if (!node) continue;
    // The node stays in the model as a tombstone, still found by FindNode, until PurgeIfDone
    // removes it.
    node->deleted = true;
    node->client_update_time = now;
    node->update_guid = shared_guid();
    // The loop only queues, and the calls after it send and flush once for the whole list.
    MarkCloud(node, false);
    MarkLocal(node, false);
  }
  SendCloud();
  FlushLocal();
}

void CSyncModel::ReorderNodes(const std::u16string&, const std::vector<std::u16string>& ids) {
  Lock lock(mutex_);
  const int64_t now = platform::NowUnixSeconds();
  const CUniquePosition* previous = nullptr;
  for (const std::u16string& id : ids) {
    CSyncNode* node = FindNode(id);
    if (!node) continue;
    UnindexNode(node);
    // Positions are rebuilt from scratch: for ids A, X, B with X unknown, A gets the initial
    // position and B the one after A. Children not listed keep their old positions.
    node->position = previous ? CUniquePosition::PositionAfter(*previous) : CUniquePosition::InitialPosition();
    node->client_update_time = now;
    node->update_guid = shared_guid();
    IndexNode(node);
    MarkCloud(node, false);
    MarkLocal(node, false);
    previous = &node->position;
  }
  SendCloud();
  FlushLocal();
}

void CSyncModel::BeginBatchedWrites() {
  Lock lock(mutex_);
  ++batch_depth_;
}

void CSyncModel::EndBatchedWrites() {
  Lock lock(mutex_);
  // An End without a Begin is ignored. With two nested Begins the depth goes 2, 1, 0 and only the
  // second End flushes.
  if (batch_depth_ == 0) return;
  if (--batch_depth_ == 0) FlushLocal();
}

void CSyncModel::MarkLocal(CSyncNode* node, bool flush) {
  if (!local_sync_enabled_) return;
  node->local_sync_status = 1;
  // Inside a batch the flush request is dropped; the outermost EndBatchedWrites makes up for it.
  local_syncer_->AppendPending(node, flush && batch_depth_ == 0);
}

// Batching does not apply here: batch_depth_ holds back local writes only.
void CSyncModel::MarkCloud(CSyncNode* node, bool flush) {
  if (!cloud_sync_enabled_) return;
  node->cloud_sync_status = 1;
  cloud_syncer_->QueueNode(node, flush);
}

void CSyncModel::FlushLocal() {
  if (batch_depth_ == 0) local_syncer_->FlushPending();
}

void CSyncModel::SendCloud() { cloud_syncer_->SendNow(); }

void CSyncModel::OnTaskResult(const std::u16string& id, uint64_t task_number, bool success) {
  Lock lock(mutex_);
  CSyncNode* node = FindNode(id);
  if (!node) return;
  if (!success) {
    // Back on the pending list; the next flush writes it again.
    MarkLocal(node, false);
    return;
  }
  node->stored = true;
  // Only the result of the node's latest task settles it. If the node was changed again and
  // local_task is now 4, a success for task 3 marks it stored but leaves its status pending until
  // task 4 reports.
  if (task_number == node->local_task) {
    node->local_sync_status = 0;
    node->local_task = 0;
    PurgeIfDone(node);
  }
}

// May destroy `node`, so a caller must not touch it afterwards. Both statuses must be 0: a
// tombstone the cloud has yet to receive is kept.
void CSyncModel::PurgeIfDone(CSyncNode* node) {
  if (loading_ || !node->deleted || node->local_sync_status != 0 || node->cloud_sync_status != 0) return;
  // The row goes first, while the node that identifies it still exists.
  local_syncer_->DeleteRow(*node);
  RemoveNode(node);
}

void CSyncModel::RemoveNode(CSyncNode* node) {
  UnindexNode(node);
  // By position: the key views the id of the node this erase destroys.
  if (const auto it = nodes_.find(node->id); it != nodes_.end()) nodes_.erase(it);
}

// Makes no key check, so loaded nodes may share a key; LiveKeySharers can then find them for a
// repair.
bool CSyncModel::InsertLoaded(std::unique_ptr<CSyncNode> node) {
  if (!node || nodes_.count(node->id) != 0) return false;
  node->owner = this;
  node->stored = true;
  CSyncNode* raw = node.get();
  nodes_.emplace(std::u16string_view(raw->id), std::move(node));
  IndexNode(raw);
  // Ends as the newest server time loaded: from 0, rows with 50 and 30 leave 50.
  sync_timestamp_ = std::max(sync_timestamp_, raw->server_update_time);
  return true;
}

// ---- Reads and the rest.

std::u16string CSyncModel::guid() { return shared_guid().str(); }

SharedText CSyncModel::shared_guid() {
  Lock lock(mutex_);
  // Made on first use and then kept, so the changes stamped by this model object carry the same
  // guid.
  if (guid_.empty()) guid_ = base::NewCompactGuid();
  return guid_;
}

void CSyncModel::ComputeChecksum(sw::sync::Checksum& out) {
  Lock lock(mutex_);
  base::Md5 md5;
  int64_t sum = 0;
  // The digest depends on the order of its input, hence the sorted walk. Live ids "A1" and "b2"
  // with versions 3 and 4 give the digest of "a1b2" and the sum 7.
  for (const CSyncNode* node : NodesInIdOrder()) {
    if (node->deleted) continue;
    const std::u16string& id = node->id;
    md5.Update(text::ToUtf8(text::ToLower(id)));
    sum += node->version;
  }
  out.set_ids_digest(base::Md5::ToHex(md5.Final()));
  out.set_version_sum(sum);
}

bool CSyncModel::LoadOtherStore(const std::u16string& path, OwnedNodes& out) {
  Lock lock(mutex_);
  return local_syncer_->LoadOtherStore(path, out);
}

void CSyncModel::SetLocalSyncEnabled(bool enabled) {
  Lock lock(mutex_);
  local_sync_enabled_ = enabled;
}

void CSyncModel::SetCloudSyncEnabled(bool enabled) {
  Lock lock(mutex_);
  cloud_sync_enabled_ = enabled;
}

bool CSyncModel::local_sync_enabled() {
  Lock lock(mutex_);
  return local_sync_enabled_;
}

bool CSyncModel::cloud_sync_enabled() {
  Lock lock(mutex_);
  return cloud_sync_enabled_;
}

uint64_t CSyncModel::user_id() {
  Lock lock(mutex_);
  return user_id_;
}

int64_t CSyncModel::sync_timestamp() {
  Lock lock(mutex_);
  return sync_timestamp_;
}

void CSyncModel::set_sync_timestamp(int64_t value) {
  Lock lock(mutex_);
  sync_timestamp_ = value;
}

CSyncNode* CSyncModel::FindNode(const std::u16string& id) {
  Lock lock(mutex_);
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second.get();
}

size_t CSyncModel::node_count() {
  Lock lock(mutex_);
  return nodes_.size();
}

NodeList CSyncModel::AllNodes() {
  Lock lock(mutex_);
  return NodesInIdOrder();
}

// Takes no lock, so the caller must hold the mutex. The hash map's own order is unspecified, which
// is why the result is sorted.
NodeList CSyncModel::NodesInIdOrder() const {
  NodeList out;
  out.reserve(nodes_.size());
  for (const auto& [id, node] : nodes_) out.push_back(node.get());
  std::sort(out.begin(), out.end(), [](const CSyncNode* a, const CSyncNode* b) { return a->id < b->id; });
  return out;
}

}  // namespace Sync
