/*
 * Builds a simulated process system on its default folder; the caller owns it.
 */
#include "crashreport/simulated_process.h"
#include "process_system.h"

std::unique_ptr<platform::RemoteProcessSystem> MakeProcessSystem() {
  return std::make_unique<SimulatedProcessSystem>(SimulatedProcessSystem::DefaultFolder());
}
