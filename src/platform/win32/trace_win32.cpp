// Trace records on Windows: Event Tracing for Windows under the browser
// modules' provider, one string event per record at information level.
#include <windows.h>
#include <evntprov.h>

#include <mutex>
#include <string>

#include "platform/trace_backend.h"

namespace platform::backend {
namespace {

// {4E71C0B7-3695-484C-ABF4-5E787D839105}
constexpr GUID kProvider = {0x4E71C0B7, 0x3695, 0x484C, {0xAB, 0xF4, 0x5E, 0x78, 0x7D, 0x83, 0x91, 0x05}};
constexpr UCHAR kLevelInformation = 4;

REGHANDLE Provider() {
  static REGHANDLE handle = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    if (::EventRegister(&kProvider, nullptr, nullptr, &handle) != ERROR_SUCCESS) handle = 0;
  });
  return handle;
}

}  // namespace

bool TraceConsumerListening() {
  const REGHANDLE handle = Provider();
  return handle != 0 && ::EventProviderEnabled(handle, kLevelInformation, 0);
}

void EmitTraceRecord(const std::u16string& record) {
  const REGHANDLE handle = Provider();
  if (handle == 0) return;
  const std::wstring wide(record.begin(), record.end());
  ::EventWriteString(handle, kLevelInformation, 0, wide.c_str());
}

}  // namespace platform::backend
