// The run's output files (report, minidumps) and where they go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "crashreport/crash_record.h"

// Names the run's output files: "<temp>\QovaroBrowserdmp\<base><prefix><tick><pid><tid><ext>".
// The tick is taken on the first call and kept for the object's life.
class OutputNamer {
 public:
  std::u16string MakeOutputPath(const CrashRecord& record, const std::u16string& extension,
                                const std::u16string& prefix = {});

 private:
  std::optional<uint32_t> tick_;
};
