// Config::CConfig: named stored configuration values that survive between
// runs, kept per store number and name in one file below the local
// application data ("Qovaro\\QovaroBrowser\\config").
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace base {

class ConfigStore {
 public:
  ConfigStore() = default;
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  bool Init(int store, const std::u16string& name);
  // Fills `out` with the stored bytes; false when absent.
  bool Read(const std::u16string& value_name, std::string& out) const;
  bool Write(const std::u16string& value_name, const std::string& bytes);

 private:
  std::u16string file_;
};

}  // namespace base
