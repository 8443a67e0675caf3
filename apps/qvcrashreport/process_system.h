// The crashed processes this build reaches: the system's own (Windows) or
// simulated process images (POSIX).
#pragma once

#include <memory>

#include "platform/remote_process.h"

std::unique_ptr<platform::RemoteProcessSystem> MakeProcessSystem();
