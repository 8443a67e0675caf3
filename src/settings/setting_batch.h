// Setting changes that reach their files together.
//
// While a SettingWriteBatch lives on a thread, the values that thread sets
// on setting objects are held back. When the batch ends they go into each
// store in one step, observers hear of them, and every store they changed is
// saved once: a settings file receives all of the batch's values in one
// atomic replacement, or none of them when the process ends first. Other
// threads see nothing of the batch until it ends, and neither does its own
// thread (reads return the stored values). A batch begun inside another on
// the same thread joins the outer one.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "settings/setting_value.h"

namespace settings {

class CSettingStore;

class SettingWriteBatch {
 public:
  SettingWriteBatch();
  ~SettingWriteBatch();
  SettingWriteBatch(const SettingWriteBatch&) = delete;
  SettingWriteBatch& operator=(const SettingWriteBatch&) = delete;

  using HeldChangeList =
      std::vector<std::pair<std::shared_ptr<CSettingStore>, std::pair<std::u16string, SettingValue>>>;

 private:
  static void Apply(HeldChangeList& held);
};

}  // namespace settings
