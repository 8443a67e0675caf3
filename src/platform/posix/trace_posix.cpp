// Trace records on POSIX: the consumer is the file QV_TRACE_FILE names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "platform/trace_backend.h"

namespace platform::backend {
namespace {

const char* ConsumerFile() {
  const char* path = std::getenv("QV_TRACE_FILE");
  return path && path[0] != '\0' ? path : nullptr;
}

}  // namespace

bool TraceConsumerListening() { return ConsumerFile() != nullptr; }

void EmitTraceRecord(const std::u16string& record) {
  const char* path = ConsumerFile();
  if (!path) return;
  const std::string line = text::ToUtf8(record) + "\n";
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per record keeps records of concurrent threads whole.
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace platform::backend
