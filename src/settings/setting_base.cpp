/*
 * Carries typed sets and gets between callers and the CSettingStore behind each object. A set goes
 * through SetValue, which either writes, notifies and saves at once or, while a SettingWriteBatch
 * is open on the thread, adds the change to a thread-local list. The end of the outermost batch
 * hands that list to Apply, which does the same steps once per store. Gets read the store directly
 * and so do not see held changes.
 */
#include "settings/setting_base.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "settings/setting_batch.h"
#include "settings/setting_notify.h"
#include "settings/setting_store.h"

namespace settings {
namespace {

// The changes held back by the batch open on this thread, in the order set.
struct HeldChanges {
  int depth = 0;
  SettingWriteBatch::HeldChangeList changes;
};
// One list per thread, so it needs no lock, and sets made on other threads are not held back.
thread_local HeldChanges t_held;

}  // namespace

SettingWriteBatch::SettingWriteBatch() { ++t_held.depth; }

SettingWriteBatch::~SettingWriteBatch() {
  // With two nested batches the inner one takes depth from 2 to 1 and returns here; only the outer
  // one, reaching 0, applies the changes.
  if (--t_held.depth > 0) return;
  // The list is moved out and depth is already 0 before Apply runs. An observer that sets a value
  // meanwhile therefore writes straight through, or starts a fresh batch, without altering the
  // list being walked.
  auto held = std::move(t_held.changes);
  t_held.changes.clear();
  // An exception must not leave a destructor, as that would end the program.
  try {
    Apply(held);
  } catch (...) {
    // No memory to apply them: the batch's values are dropped together,
    // never in part.
  }
}

void SettingWriteBatch::Apply(HeldChangeList& held) {
  // Store by store, in the order each was first changed.
  std::vector<std::shared_ptr<CSettingStore>> stores;
  for (const auto& change : held) {
    if (std::find(stores.begin(), stores.end(), change.first) == stores.end()) stores.push_back(change.first);
  }
  for (const auto& store : stores) {
    std::vector<std::pair<std::u16string, SettingValue>> values;
    // For changes to stores A, B, A the first pass takes the first and third and the second pass
    // the second. Only the value part is moved out, so the store pointers still compare correctly
    // in later passes.
    for (auto& change : held) {
      if (change.first == store) values.push_back(std::move(change.second));
    }
    const std::vector<std::u16string> changed = store->PutAll(std::move(values));
    if (changed.empty()) continue;
    // Observers are told only after all of this store's values are in, so they do not find it half
    // updated. Stores later in the list are still unchanged at this point.
    for (const auto& key : changed) store->NotifyChange(key);
    store->Save();  // a failed save is retried by the next one; see ISetting
  }
}

// Passes a plain this, since shared_from_this cannot be used until a shared_ptr owns the finished
// object.
CSettingBase::CSettingBase()
    : store_(std::make_shared<CSettingStore>()), notify_(std::make_shared<CSettingNotify>(this)) {}

CSettingBase::~CSettingBase() = default;

std::shared_ptr<CSettingStore> CSettingBase::store() const {
  // The lock covers only the copy of the pointer; callers then use the store without holding
  // mutex_.
  std::lock_guard lock(mutex_);
  return store_;
}

std::u16string CSettingBase::file_name() const {
  std::lock_guard lock(mutex_);
  return file_name_;
}

void CSettingBase::AddObserver(const char16_t* key, ISettingObserver* observer) {
  if (!key) return;
  notify_->AddObserver(key, observer);
}

void CSettingBase::RemoveObserver(const char16_t* key, ISettingObserver* observer) {
  if (!key) return;
  notify_->RemoveObserver(key, observer);
}

int CSettingBase::GetValueType(const char16_t* key) {
  if (!key) return 0;
  const std::optional<SettingValue> value = store()->Get(key);
  return value ? static_cast<int>(value->type()) : 0;
}

bool CSettingBase::SetValue(const std::u16string& key, SettingValue value) {
  const std::shared_ptr<CSettingStore> store = this->store();
  if (t_held.depth > 0) {
    // The held shared_ptr keeps the store alive even if the setting object goes away before the
    // batch ends. Whether the value differs from the stored one is settled later, by PutAll.
    t_held.changes.emplace_back(store, std::make_pair(key, std::move(value)));
    return true;
  }
  // An equal value counts as success, but skips the notification and the save.
  if (!store->Put(key, std::move(value))) return true;
  store->NotifyChange(key);
  store->Save();  // a failed save is retried by the next one; see ISetting
  return true;
}

bool CSettingBase::SetBool(const char16_t* key, bool value) {
  return key && SetValue(key, SettingValue::Bool(value));
}

bool CSettingBase::SetString(const char16_t* key, const char16_t* text, uint32_t /*length*/) {
  return key && text && SetValue(key, SettingValue::String(text));
}

bool CSettingBase::SetDouble(const char16_t* key, double value) {
  return key && SetValue(key, SettingValue::Double(value));
}

bool CSettingBase::SetInt32(const char16_t* key, int32_t value) {
  return key && SetValue(key, SettingValue::Int32(value));
}

bool CSettingBase::SetUInt32(const char16_t* key, uint32_t value) {
  return key && SetValue(key, SettingValue::UInt32(value));
}

bool CSettingBase::SetInt64(const char16_t* key, int64_t value) {
  return key && SetValue(key, SettingValue::Int64(value));
}

bool CSettingBase::SetUInt64(const char16_t* key, uint64_t value) {
  return key && SetValue(key, SettingValue::UInt64(value));
}

template <typename T>
bool CSettingBase::GetValue(const char16_t* key, T* out) {
  if (!key || !out) return false;
  const std::optional<SettingValue> value = store()->Get(key);
  // The type must match exactly, with no conversion between number types: GetInt64 on a key
  // holding an Int32 returns false and leaves the output alone.
  const T* payload = value ? value->As<T>() : nullptr;
  if (!payload) return false;
  *out = *payload;
  return true;
}

bool CSettingBase::GetBool(const char16_t* key, bool* out) { return GetValue(key, out); }
bool CSettingBase::GetDouble(const char16_t* key, double* out) { return GetValue(key, out); }
bool CSettingBase::GetInt32(const char16_t* key, int32_t* out) { return GetValue(key, out); }
bool CSettingBase::GetUInt32(const char16_t* key, uint32_t* out) { return GetValue(key, out); }
bool CSettingBase::GetInt64(const char16_t* key, int64_t* out) { return GetValue(key, out); }
bool CSettingBase::GetUInt64(const char16_t* key, uint64_t* out) { return GetValue(key, out); }

bool CSettingBase::GetString(const char16_t* key, char16_t* buffer, uint32_t* length) {
  if (!key || !length) return false;
  const std::optional<SettingValue> value = store()->Get(key);
  // Points into the local copy in value, so it stays valid throughout the copying below, whatever
  // other threads do to the store.
  const std::u16string* text = value ? value->As<std::u16string>() : nullptr;
  if (!text) return false;
  // Read before *length is overwritten with the real size. With room for 3 and a text of 5 units,
  // *length becomes 5 and the result is false, so the caller can retry with a larger buffer, as
  // ReadString does.
  const uint32_t capacity = *length;
  *length = static_cast<uint32_t>(text->size());
  if (!buffer || capacity < text->size()) return false;
  std::copy(text->begin(), text->end(), buffer);
  return true;
}

bool CSettingBase::GetEFlag(const char16_t* /*key*/, bool* /*out*/) { return false; }
bool CSettingBase::SetEFlag(const char16_t* /*key*/, bool /*value*/) { return false; }
bool CSettingBase::GetModifiedFlag(const char16_t* /*key*/, bool* /*out*/) { return false; }

void CSettingBase::Open(const char16_t* directory, const char16_t* file_name) {
  if (!directory || !file_name) return;
  std::shared_ptr<CSettingStore> store;
  {
    std::lock_guard lock(mutex_);
    file_name_ = file_name;
    store = store_;
  }
  // Loading happens outside mutex_, so store() and file_name() do not wait for file access.
  store->Open(std::u16string(directory) + u"\\" + file_name);
  store->LinkNotify(notify_);
}

}  // namespace settings
