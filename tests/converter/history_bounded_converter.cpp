// qvdataconverter with another bound for its wait on the workers: the first
// argument is the bound in milliseconds, the rest is the program's command
// line. As the program does, the process ends right after the bounded wait,
// workers still writing or not.
#include <chrono>
#include <cstdint>

#include "converter/driver/entry.h"
#include "platform/entry.h"
#include "platform/process.h"
#include "platform/text.h"

int QvMain(const std::vector<std::u16string>& args) {
  if (args.size() < 2) return 2;
  int64_t bound_ms = 0;
  if (!text::ParseInt64(args[1], bound_ms)) return 2;
  std::vector<std::u16string> program_args{args[0]};
  program_args.insert(program_args.end(), args.begin() + 2, args.end());
  driver::RunOptions options;
  options.wait_bound = std::chrono::milliseconds(bound_ms);
  platform::TerminateCurrentProcess(driver::RunDataConverter(program_args, options));
}
