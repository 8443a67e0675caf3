// The process-wide thread manager: named worker threads that run posted
// tasks one at a time, in posting order (delayed tasks when they are due).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace base {

class ThreadManager {
 public:
  // Thread numbers the system uses.
  static constexpr int kFileThread = 2;

  static ThreadManager& Instance();

  // Runs `task` on thread `thread` after `delay_ms`; the thread is started on
  // first use. False after Shutdown. Thread-safe.
  bool PostTask(int thread, std::function<void()> task, uint32_t delay_ms = 0);

  // Runs every task that is due, then stops and joins all threads; later
  // posts are refused. Called once at process end (and by tests).
  void Shutdown();
  // Test hook: allows posting again after Shutdown.
  void RestartForTesting();

  ~ThreadManager();

 private:
  ThreadManager();
  class Worker;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace base
