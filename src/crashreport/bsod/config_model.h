// Config::CConfigModelBasic: a set of fixed-size values ("items") kept in one
// configuration store. A derived class registers its items (name, address,
// size) once; Load reads them all, Save writes those that changed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/config_store.h"

namespace Config {

class CConfigModelBasic {
 public:
  CConfigModelBasic(int store, std::u16string store_name) : store_(store), store_name_(std::move(store_name)) {}
  virtual ~CConfigModelBasic() = default;
  CConfigModelBasic(const CConfigModelBasic&) = delete;
  CConfigModelBasic& operator=(const CConfigModelBasic&) = delete;

  // -2: the store cannot be initialised; -1: the registration answered
  // false; otherwise the number of items whose read failed.
  int Load();
  // As Load for the first two; otherwise the number of failed writes. Items
  // whose stored bytes equal the current ones are not written. The item
  // list is emptied afterwards.
  int Save();

 protected:
  // Adds the derived class's items; answers false on failure.
  virtual bool RegisterItems() = 0;
  void AddItem(const char16_t* name, void* value, size_t size) { items_.push_back({name, value, size}); }

 private:
  struct Item {
    std::u16string name;
    void* value;  // not owned: a member of the derived class
    size_t size;
  };

  // 0, -2 or -1 as Load answers.
  int Prepare();
  // The stored bytes of an item, when they fit its size.
  bool ReadItem(const Item& item, std::string& bytes) const;

  const int store_;
  const std::u16string store_name_;
  std::vector<Item> items_;
  bool initialised_ = false;
  bool registered_ = false;
  bool registration_ok_ = false;
  std::string scratch_;
  std::unique_ptr<base::ConfigStore> config_;
};

}  // namespace Config
