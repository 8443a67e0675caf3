/*
 * Passes the platform layer's own process system straight to the caller.
 */
#include "process_system.h"

std::unique_ptr<platform::RemoteProcessSystem> MakeProcessSystem() { return platform::SystemRemoteProcesses(); }
