// Observers of setting changes.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace settings {

class ISetting;

class ISettingObserver {
 public:
  virtual ~ISettingObserver() = default;

  // `key` of `setting` now holds a different value. Called on the thread
  // that made the change, after every lock of the store and of the observer
  // registry has been released, so the observer may call back into the
  // setting object (read, set, add or remove observers).
  virtual void OnSettingChanged(ISetting* setting, const std::u16string& key) = 0;
};

// An observer that forwards to a function.
class SettingObserverFunction final : public ISettingObserver {
 public:
  using Callback = std::function<void(ISetting* setting, const std::u16string& key)>;

  explicit SettingObserverFunction(Callback callback) : callback_(std::move(callback)) {}

  void OnSettingChanged(ISetting* setting, const std::u16string& key) override {
    if (callback_) callback_(setting, key);
  }

 private:
  const Callback callback_;
};

}  // namespace settings
