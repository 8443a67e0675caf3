// Usage counters (ReportInt and the batch reporter). This build keeps no
// statistics: counters go to the debug log at level 2 when QV_LOG_USAGE=1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace base {

void ReportInt(int category, int counter, int64_t value);

class BatchReporter {
 public:
  void AddInt(int key, int32_t value);
  void AddInt64(int key, int64_t value);
  void AddText(int key, const std::u16string& value);
  void Send(int category);

 private:
  std::vector<std::u16string> items_;
};

}  // namespace base
