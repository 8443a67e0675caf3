#include "base/usage.h"

#include <cstdlib>

#include "base/debug_log.h"

namespace base {
namespace {

bool Enabled() {
  const char* e = std::getenv("QV_LOG_USAGE");
  return e && e[0] == '1';
}

}  // namespace

void ReportInt(int category, int counter, int64_t value) {
  if (Enabled()) OutputDebugInfo(2, "usage", 11, u"ReportInt %d %d %I64d\r\n", category, counter, value);
}

// Items are only formatted when they will be written: a report per added
// bookmark must cost nothing while reports are off.
void BatchReporter::AddInt(int key, int32_t value) {
  if (Enabled()) items_.push_back(text::Format(u"%d=%d", key, value));
}
void BatchReporter::AddInt64(int key, int64_t value) {
  if (Enabled()) items_.push_back(text::Format(u"%d=%I64d", key, value));
}
void BatchReporter::AddText(int key, const std::u16string& value) {
  if (Enabled()) items_.push_back(text::Format(u"%d=%s", key, value));
}

void BatchReporter::Send(int category) {
  if (!Enabled()) return;
  std::u16string line;
  for (const auto& i : items_) line += i + u" ";
  OutputDebugInfo(2, "usage", 11, u"Batch %d %s\r\n", category, line);
  items_.clear();
}

}  // namespace base
