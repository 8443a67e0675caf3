/*
 * Times the kill of a child process, either by polling a journal's size or by sleeping for a given
 * delay; neither path waits for the child to exit.
 */
#include "support/child_kill.h"

#include <thread>

#include "platform/file_system.h"

namespace qvtest {

void KillInsideWrite(platform::ChildProcess& child, const std::u16string& journal,
                     std::chrono::steady_clock::duration within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    const auto size = platform::FileSize(journal);
    // No size and a size of 0 both keep the loop polling.
    if (size && *size > 0) break;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  child.Kill();
}

void KillForRound(platform::ChildProcess& child, int round, std::chrono::microseconds delay,
                  const std::u16string& journal, std::chrono::steady_clock::duration within) {
  if (round % 2 == 1) {
    KillInsideWrite(child, journal, within);
    return;
  }
  // Even rounds, round 0 included, come here.
  std::this_thread::sleep_for(delay);
  child.Kill();
}

}  // namespace qvtest
