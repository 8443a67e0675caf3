#include "base/thread_manager.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace base {

class ThreadManager::Worker {
 public:
  Worker() : thread_([this] { Run(); }) {}
  ~Worker() { Stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void Post(std::function<void()> task, uint32_t delay_ms) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
      // Ties keep posting order: the sequence number breaks them.
      tasks_.emplace(std::make_pair(due, sequence_++), std::move(task));
    }
    cv_.notify_one();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (tasks_.empty()) {
        if (stopping_) return;
        cv_.wait(lock);
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      auto first = tasks_.begin();
      if (first->first.first > now) {
        if (stopping_) return;  // delayed tasks not yet due are dropped at shutdown
        cv_.wait_until(lock, first->first.first);
        continue;
      }
      std::function<void()> task = std::move(first->second);
      tasks_.erase(first);
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<Key, std::function<void()>> tasks_;  // guarded by mutex_
  uint64_t sequence_ = 0;                       // guarded by mutex_
  bool stopping_ = false;                       // guarded by mutex_
  std::thread thread_;                          // last: starts after the rest exists
};

struct ThreadManager::State {
  std::mutex mutex;
  std::map<int, std::unique_ptr<Worker>> workers;  // guarded by mutex
  bool shut_down = false;                          // guarded by mutex
};

ThreadManager::ThreadManager() : state_(std::make_unique<State>()) {}
ThreadManager::~ThreadManager() { Shutdown(); }

ThreadManager& ThreadManager::Instance() {
  // Never destroyed: tasks may still be posted while the process ends.
  static auto* instance = new ThreadManager();
  return *instance;
}

bool ThreadManager::PostTask(int thread, std::function<void()> task, uint32_t delay_ms) {
  if (!task) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->shut_down) return false;
  auto& worker = state_->workers[thread];
  if (!worker) worker = std::make_unique<Worker>();
  worker->Post(std::move(task), delay_ms);
  return true;
}

void ThreadManager::Shutdown() {
  std::map<int, std::unique_ptr<Worker>> workers;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->shut_down = true;
    workers.swap(state_->workers);
  }
  workers.clear();  // each worker finishes its due tasks and joins
}

void ThreadManager::RestartForTesting() {
  Shutdown();
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->shut_down = false;
}

}  // namespace base
