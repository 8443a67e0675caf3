// The process-wide sync manager: every cloud syncer registers with it for its
// data types; it would carry their requests to the browser's sync service.
// That service is never attached in this program, so requests are refused
// and the account calls have no effect.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace Sync {

class CCloudSyncer;

class ISyncManager {
 public:
  virtual ~ISyncManager() = default;
  // Registers `syncer` for `data_types`; the new id goes to `id`. Returns 0.
  virtual int RegisterSyncer(const std::vector<int32_t>& data_types, CCloudSyncer* syncer, uint32_t& id) = 0;
  // Forgets a registration. Returns 0.
  virtual int UnregisterSyncer(uint32_t id) = 0;
  // Carries a serialised request to the sync service; false when it could not.
  virtual bool SendRequest(const std::string& request) = 0;
  virtual void SetAccountParam(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) = 0;
  virtual void ResetAccountParam() = 0;
};

class IErrorNotifyService {
 public:
  virtual ~IErrorNotifyService() = default;
  // Kept only while no target is set.
  virtual void SetNotifyTarget(void* target) = 0;
  virtual void ClearNotifyTarget() = 0;
};

class CSyncManager final : public ISyncManager, public IErrorNotifyService {
 public:
  CSyncManager() = default;

  int RegisterSyncer(const std::vector<int32_t>& data_types, CCloudSyncer* syncer, uint32_t& id) override;
  int UnregisterSyncer(uint32_t id) override;
  bool SendRequest(const std::string& request) override;
  void SetAccountParam(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) override;
  void ResetAccountParam() override;
  void SetNotifyTarget(void* target) override;
  void ClearNotifyTarget() override;

  // The registrations for `data_type`, in registration order; the syncer of one.
  std::vector<uint32_t> RegistrationsFor(int32_t data_type);
  CCloudSyncer* SyncerOf(uint32_t id);

 private:
  struct Registration {
    CCloudSyncer* syncer = nullptr;
    std::vector<int32_t> data_types;
  };

  std::mutex mutex_;
  uint32_t counter_ = 0;                                       // guarded by mutex_
  std::map<uint32_t, Registration> registrations_;             // guarded by mutex_
  std::map<int32_t, std::vector<uint32_t>> by_data_type_;      // guarded by mutex_
  void* notify_target_ = nullptr;                              // guarded by mutex_
};

// The process-wide manager, created on first use.
CSyncManager* GetSyncManager();
IErrorNotifyService* GetErrorNotifyService();

}  // namespace Sync
