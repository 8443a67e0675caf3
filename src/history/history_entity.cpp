#include "history/history_entity.h"

#include <new>
#include <utility>

namespace History {

CHistoryEntity::CHistoryEntity(std::shared_ptr<const tagHistoryEntity> record) : record_(std::move(record)) {}

void CHistoryEntity::SetRecord(std::shared_ptr<const tagHistoryEntity> record) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_ = std::move(record);
}

platform::HResult CHistoryEntity::QueryInterface(const platform::Guid& iid, void** out) {
  if (!out) return platform::kInvalidArg;
  if (iid == kIHistoryEntityId || iid == kIUnknownId) {
    AddRef();
    *out = static_cast<IHistoryEntity*>(this);
    return platform::kOk;
  }
  *out = nullptr;
  return platform::kNoInterface;
}

template <typename T, typename Field>
platform::HResult CHistoryEntity::Get(T& out, Field field) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!record_) return platform::kFail;
  out = (*record_).*field;
  return platform::kOk;
}

platform::HResult CHistoryEntity::GetId(int32_t& out) { return Get(out, &tagHistoryEntity::id); }
platform::HResult CHistoryEntity::GetGuid(std::u16string& out) { return Get(out, &tagHistoryEntity::guid); }
platform::HResult CHistoryEntity::GetUrl(std::u16string& out) { return Get(out, &tagHistoryEntity::url); }
platform::HResult CHistoryEntity::GetTitle(std::u16string& out) { return Get(out, &tagHistoryEntity::title); }
platform::HResult CHistoryEntity::GetDomain(std::u16string& out) { return Get(out, &tagHistoryEntity::domain); }
platform::HResult CHistoryEntity::GetAcctime(int64_t& out) { return Get(out, &tagHistoryEntity::acctime); }
platform::HResult CHistoryEntity::GetHitcount(int32_t& out) { return Get(out, &tagHistoryEntity::hitcount); }

platform::ComPtr<IHistoryEntity> MakeHistoryEntity(std::shared_ptr<const tagHistoryEntity> record) {
  auto* entity = new (std::nothrow) CHistoryEntity(std::move(record));
  if (!entity) return {};
  entity->AddRef();
  return platform::ComPtr<IHistoryEntity>(entity);
}

}  // namespace History
