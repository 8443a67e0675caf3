/*
 * Keeps a sync model registered with the sync manager and can describe its live nodes as a
 * request. SetUser registers, Close undoes it, and registration_id_ ties the two together, with 0
 * meaning not registered.
 */
#include "bookmarks/sync/cloud_syncer.h"

#include "bookmarks/sync/sync_manager.h"
#include "bookmarks/sync/sync_node.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "sync.pb.h"

namespace Sync {

CCloudSyncer::CCloudSyncer(ICloudSyncerOwner* owner) : owner_(owner), manager_(GetSyncManager()) {}

CCloudSyncer::~CCloudSyncer() {
  // The manager outlives every syncer; it must not keep a dangling one.
  Close();
  queue_.clear();
  requests_.clear();
}

void CCloudSyncer::SetUser(uint64_t user_id) {
  // A user id of 0x0000000100000002 splits into low 2 and high 1.
  const auto low = static_cast<uint32_t>(user_id & 0xFFFFFFFFu);
  const auto high = static_cast<uint32_t>(user_id >> 32);
  manager_->SetAccountParam(0, 0, low, low, high);
  // One registration at a time: a second user replaces the first.
  if (registration_id_ != 0) manager_->UnregisterSyncer(registration_id_);
  // Fills in registration_id_, which Close later needs.
  manager_->RegisterSyncer({owner_->data_type()}, this, registration_id_);
  last_request_time_ = platform::NowUnixSeconds();
}

void CCloudSyncer::Stop() { queue_.clear(); }

void CCloudSyncer::QueueNode(CSyncNode*, bool) {}

int CCloudSyncer::SendNow() { return 0; }

void CCloudSyncer::Close() {
  // Makes a repeated Close harmless, as when the destructor follows an explicit one.
  if (registration_id_ == 0) return;
  manager_->UnregisterSyncer(registration_id_);
  registration_id_ = 0;
}

void CCloudSyncer::BuildRequest(sw::sync::SyncRequest& out) {
  // Clearing first lets the caller reuse one message.
  out.Clear();
  out.set_user_id(owner_->user_id());
  sw::sync::Collection* collection = out.add_collections();
  collection->set_data_type(static_cast<sw::sync::DataType>(owner_->data_type()));
  collection->set_sync_timestamp(owner_->sync_timestamp());
  for (const CSyncNode* node : owner_->AllNodes()) {
    if (node->deleted) continue;
    sw::sync::Item* item = collection->add_item_versions();
    item->set_id(text::ToUtf8(node->id));
    item->set_version(node->version);
  }
}

}  // namespace Sync
