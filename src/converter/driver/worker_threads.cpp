#include "converter/driver/worker_threads.h"

#include <system_error>

namespace driver {

WorkerThreadList::WorkerThreadList() : progress_(std::make_shared<Progress>()) {}

WorkerThreadList::~WorkerThreadList() {
  for (auto& t : threads_) {
    if (t.joinable()) t.detach();
  }
}

bool WorkerThreadList::Start(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(progress_->mutex);
    ++progress_->running;
  }
  try {
    threads_.emplace_back([progress = progress_, body = std::move(body)] {
      body();
      std::lock_guard<std::mutex> lock(progress->mutex);
      --progress->running;
      progress->done.notify_all();
    });
    return true;
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(progress_->mutex);
    --progress_->running;
    return false;
  }
}

bool WorkerThreadList::WaitAll(std::chrono::milliseconds bound) {
  bool all_done;
  {
    std::unique_lock<std::mutex> lock(progress_->mutex);
    all_done = progress_->done.wait_for(lock, bound, [&] { return progress_->running == 0; });
  }
  for (auto& t : threads_) {
    if (all_done) t.join();
    else t.detach();
  }
  threads_.clear();
  // Threads let go keep the old record; later starts count afresh.
  progress_ = std::make_shared<Progress>();
  return all_done;
}

WorkerThreadList& WorkerThreads() {
  static auto* list = new WorkerThreadList();
  return *list;
}

}  // namespace driver
