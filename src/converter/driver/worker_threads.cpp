#include "converter/driver/worker_threads.h"

#include <exception>
#include <system_error>

#include "converter/driver/debug_switch.h"
#include "platform/text.h"

namespace driver {
namespace {

// The barrier at a worker's edge: whatever a worker throws ends that worker
// alone, with a failure line, instead of the process and every other worker
// mid-write.
void RunGuarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    LogAs(kLevelFailure, kLogTag, u"Worker thread ended by an exception: %s\r\n", text::FromUtf8(e.what()));
  } catch (...) {
    LogAs(kLevelFailure, kLogTag, u"Worker thread ended by an exception\r\n");
  }
}

}  // namespace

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
      RunGuarded(body);
      std::lock_guard<std::mutex> lock(progress->mutex);
      --progress->running;
      progress->done.notify_all();
    });
    return true;
  } catch (...) {
    // No thread (system_error), or no memory for its state or its record
    // (bad_alloc): either way nothing runs and nothing is recorded.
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
