// CCloudSyncer: the side of a sync model that would upload local changes and
// apply the server's. In this program it is wired up but no change leaves
// the machine: queueing and sending do nothing, and no response ever comes.
// What remains is the bookkeeping (registration with the sync manager, batch
// depth, the shape of a request).
//
// Called only by its sync model, with the model's mutex held.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace sw::sync {
class SyncRequest;
}  // namespace sw::sync

namespace Sync {

class CSyncNode;
class CSyncManager;

// What the cloud syncer asks of the sync model that owns it.
class ICloudSyncerOwner {
 public:
  virtual int32_t data_type() const = 0;
  virtual uint64_t user_id() = 0;
  virtual int64_t sync_timestamp() = 0;
  // The whole node set in id order.
  virtual std::vector<CSyncNode*> AllNodes() = 0;

 protected:
  ~ICloudSyncerOwner() = default;
};

class CCloudSyncer {
 public:
  // `owner` is not owned.
  explicit CCloudSyncer(ICloudSyncerOwner* owner);
  virtual ~CCloudSyncer();
  CCloudSyncer(const CCloudSyncer&) = delete;
  CCloudSyncer& operator=(const CCloudSyncer&) = delete;

  // Result handlers for the sync service's responses; they never run here.
  virtual void OnCommitResult() {}
  virtual void OnUpdateResult() {}
  virtual void OnItemResults() {}
  virtual void Reserved() {}

  // Hands the user's account parameters to the manager and registers.
  void SetUser(uint64_t user_id);
  // Forgets the upload queue.
  void Stop();
  void RaiseBatchDepth() { ++batch_depth_; }
  void LowerBatchDepth() { --batch_depth_; }
  int batch_depth() const { return batch_depth_; }
  // Would queue the node for upload; does nothing.
  void QueueNode(CSyncNode* node, bool flush);
  // Would send the queue; does nothing (answers 0).
  int SendNow();
  // Unregisters from the manager.
  void Close();

  // The request the syncer would send: the model's user, data type, sync
  // timestamp and one (id, version) per live node.
  void BuildRequest(sw::sync::SyncRequest& out);
  uint32_t registration_id() const { return registration_id_; }

 private:
  ICloudSyncerOwner* const owner_;  // not owned
  std::deque<CSyncNode*> queue_;  // not owned
  int batch_depth_ = 0;
  CSyncManager* manager_;  // process-wide, not owned
  uint32_t registration_id_ = 0;
  std::map<uint32_t, std::vector<CSyncNode*>> requests_;  // request number -> items
  int64_t last_request_time_ = 0;
};

}  // namespace Sync
