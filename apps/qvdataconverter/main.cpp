#include "base/thread_manager.h"
#include "converter/driver/entry.h"
#include "platform/entry.h"
#include "platform/process.h"

int QvMain(const std::vector<std::u16string>& args) {
  const int code = driver::RunDataConverter(args);
  // Workers that outlived the bounded wait end with the process here.
  platform::TerminateCurrentProcess(code);
}
