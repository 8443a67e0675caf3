#include "platform/remote_process.h"

namespace platform {

// POSIX has no foreign 32-bit Windows processes; the crash reporter uses its
// simulated process images there.
std::unique_ptr<RemoteProcessSystem> SystemRemoteProcesses() { return nullptr; }

}  // namespace platform
