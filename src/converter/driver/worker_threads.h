// The worker threads of the migration tool and the one bounded wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace driver {

class WorkerThreadList {
 public:
  WorkerThreadList();
  ~WorkerThreadList();
  WorkerThreadList(const WorkerThreadList&) = delete;
  WorkerThreadList& operator=(const WorkerThreadList&) = delete;

  // Starts `body` on a new thread and records it. False when the thread
  // cannot be created (nothing is recorded then). Main thread only.
  bool Start(std::function<void()> body);

  size_t size() const { return threads_.size(); }

  // Waits until every recorded thread has ended or `bound` has passed,
  // however many threads there are; true when all ended. Threads still
  // running are let go (they end with the process). The list is empty
  // afterwards. Main thread only.
  bool WaitAll(std::chrono::milliseconds bound);

 private:
  // Shared with the threads, which may outlive the list.
  struct Progress {
    std::mutex mutex;
    std::condition_variable done;
    size_t running = 0;  // guarded by mutex
  };
  std::shared_ptr<Progress> progress_;
  std::vector<std::thread> threads_;
};

// The process-wide list every worker start records into.
WorkerThreadList& WorkerThreads();

}  // namespace driver
