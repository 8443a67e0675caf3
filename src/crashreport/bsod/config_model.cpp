#include "crashreport/bsod/config_model.h"

#include <cstring>

namespace Config {

int CConfigModelBasic::Prepare() {
  if (!initialised_) {
    auto config = std::make_unique<base::ConfigStore>();
    if (!config->Init(store_, store_name_)) return -2;
    config_ = std::move(config);
    initialised_ = true;
  }
  if (!registered_) {
    registration_ok_ = RegisterItems();
    registered_ = true;
  }
  return registration_ok_ ? 0 : -1;
}

bool CConfigModelBasic::ReadItem(const Item& item, std::string& bytes) const {
  return config_->Read(item.name, bytes) && bytes.size() <= item.size;
}

int CConfigModelBasic::Load() {
  if (const int r = Prepare(); r != 0) return r;
  int failed = 0;
  for (const Item& item : items_) {
    std::string bytes;
    if (ReadItem(item, bytes)) {
      std::memcpy(item.value, bytes.data(), bytes.size());
    } else {
      ++failed;
    }
  }
  return failed;
}

int CConfigModelBasic::Save() {
  if (const int r = Prepare(); r != 0) return r;
  int failed = 0;
  for (const Item& item : items_) {
    if (ReadItem(item, scratch_) && scratch_.size() == item.size &&
        std::memcmp(scratch_.data(), item.value, item.size) == 0) {
      continue;
    }
    if (!config_->Write(item.name, std::string(static_cast<const char*>(item.value), item.size))) ++failed;
  }
  items_.clear();
  // A later Load or Save registers the items again.
  registered_ = false;
  return failed;
}

}  // namespace Config
