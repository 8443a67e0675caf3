// What each backend provides for trace records (base/trace.h).
#pragma once

#include <string>

namespace platform::backend {

bool TraceConsumerListening();
// One whole record, without a line end.
void EmitTraceRecord(const std::u16string& record);

}  // namespace platform::backend
