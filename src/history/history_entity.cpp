/*
 * Wraps a shared, read-only visit record in a reference-counted object. The getters go through
 * Get, which copies one field under the lock, while SetRecord swaps the whole record under the
 * same lock. Each getter locks separately, so values read on both sides of a SetRecord can come
 * from two different visits.
 */
#include "history/history_entity.h"

#include <new>
#include <utility>

namespace History {

CHistoryEntity::CHistoryEntity(std::shared_ptr<const tagHistoryEntity> record) : record_(std::move(record)) {}

void CHistoryEntity::SetRecord(std::shared_ptr<const tagHistoryEntity> record) {
  std::lock_guard<std::mutex> lock(mutex_);
  record_ = std::move(record);
}

base::HResult CHistoryEntity::QueryInterface(const base::Guid& iid, void** out) {
  if (!out) return base::kInvalidArg;
  if (iid == kIHistoryEntityId || iid == kIUnknownId) {
    // The reference is taken for the caller, who must release it.
    AddRef();
    *out = static_cast<IHistoryEntity*>(this);
    return base::kOk;
  }
  *out = nullptr;
  return base::kNoInterface;
}

template <typename T, typename Field>
base::HResult CHistoryEntity::Get(T& out, Field field) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!record_) return base::kFail;
  // Copied while locked, because SetRecord could otherwise free the record during the read.
  out = (*record_).*field;
  return base::kOk;
}

base::HResult CHistoryEntity::GetId(int32_t& out) { return Get(out, &tagHistoryEntity::id); }
base::HResult CHistoryEntity::GetGuid(std::u16string& out) { return Get(out, &tagHistoryEntity::guid); }
base::HResult CHistoryEntity::GetUrl(std::u16string& out) { return Get(out, &tagHistoryEntity::url); }
base::HResult CHistoryEntity::GetTitle(std::u16string& out) { return Get(out, &tagHistoryEntity::title); }
base::HResult CHistoryEntity::GetDomain(std::u16string& out) { return Get(out, &tagHistoryEntity::domain); }
base::HResult CHistoryEntity::GetAcctime(int64_t& out) { return Get(out, &tagHistoryEntity::acctime); }
base::HResult CHistoryEntity::GetHitcount(int32_t& out) { return Get(out, &tagHistoryEntity::hitcount); }

base::ComPtr<IHistoryEntity> MakeHistoryEntity(std::shared_ptr<const tagHistoryEntity> record) {
  auto* entity = new (std::nothrow) CHistoryEntity(std::move(record));
  if (!entity) return {};
  // The object starts with a count of zero, so this is the reference the returned pointer holds.
  entity->AddRef();
  return base::ComPtr<IHistoryEntity>(entity);
}

}  // namespace History
