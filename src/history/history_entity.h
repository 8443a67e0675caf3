// One visit of the browsing history, as a plain record and as the
// reference-counted object that queries hand out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/component.h"
#include "history/module_usage.h"

namespace History {

// One visit: one row of the table "history". A row is identified by its
// address together with its day.
struct tagHistoryEntity {
  int32_t id = 0;       // row id; 0 for a visit not yet stored
  int64_t accday = 0;   // visit day, taken as the caller gives it
  std::u16string guid;  // identifier of the visit
  std::u16string url;
  std::u16string title;
  std::u16string domain;  // host of the page
  int64_t acctime = 0;    // time of the visit
  int32_t hitcount = 0;   // visits of this address on this day
};

// {8E216111-E227-4D61-802C-2AAC9E3574E6}
inline constexpr base::Guid kIHistoryEntityId{
    0x8E216111, 0xE227, 0x4D61, {0x80, 0x2C, 0x2A, 0xAC, 0x9E, 0x35, 0x74, 0xE6}};

// Read access to one visit. Each getter answers base::kFail (leaving
// `out` untouched) while no record is attached, else base::kOk.
class IHistoryEntity : public base::IUnknownObject {
 public:
  virtual base::HResult GetId(int32_t& out) = 0;
  virtual base::HResult GetGuid(std::u16string& out) = 0;
  virtual base::HResult GetUrl(std::u16string& out) = 0;
  virtual base::HResult GetTitle(std::u16string& out) = 0;
  virtual base::HResult GetDomain(std::u16string& out) = 0;
  virtual base::HResult GetAcctime(int64_t& out) = 0;
  virtual base::HResult GetHitcount(int32_t& out) = 0;
};

// Holds a shared record under its own lock. Created with no reference (see
// ModuleRefCounted); MakeHistoryEntity gives one already held.
class CHistoryEntity final : public ModuleRefCounted<IHistoryEntity> {
 public:
  explicit CHistoryEntity(std::shared_ptr<const tagHistoryEntity> record = nullptr);

  // Attaches `record` (null detaches).
  void SetRecord(std::shared_ptr<const tagHistoryEntity> record);

  base::HResult QueryInterface(const base::Guid& iid, void** out) override;
  base::HResult GetId(int32_t& out) override;
  base::HResult GetGuid(std::u16string& out) override;
  base::HResult GetUrl(std::u16string& out) override;
  base::HResult GetTitle(std::u16string& out) override;
  base::HResult GetDomain(std::u16string& out) override;
  base::HResult GetAcctime(int64_t& out) override;
  base::HResult GetHitcount(int32_t& out) override;

 private:
  ~CHistoryEntity() override = default;  // through Release only

  template <typename T, typename Field>
  base::HResult Get(T& out, Field field);

  std::mutex mutex_;
  std::shared_ptr<const tagHistoryEntity> record_;  // guarded by mutex_
};

// A new entity for `record`, holding one reference.
base::ComPtr<IHistoryEntity> MakeHistoryEntity(std::shared_ptr<const tagHistoryEntity> record);

}  // namespace History
