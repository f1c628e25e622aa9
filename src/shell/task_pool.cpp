/*
 * One shared Queue holds the jobs, the stop flag and the condition variable. spawn queues under
 * the mutex and starts one more worker per call until size_ run. Each worker takes the oldest job
 * and runs it outside the lock. The destructor sets stopping, drops the pending jobs, wakes every
 * worker and joins them.
 */
#include "shell/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tessellane_desktop::shell {

struct TaskPool::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;

  static void work(std::shared_ptr<Queue> queue) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(queue->mutex);
        queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
        // Stopping is checked before the queue, so no job starts once the destructor has set the
        // flag.
        if (queue->stopping) return;
        job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
      }
      job();
    }
  }
};

TaskPool::TaskPool(std::size_t workers)
    : size_(workers ? workers : std::max<std::size_t>(2, std::thread::hardware_concurrency())),
      queue_(std::make_shared<Queue>()) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    queue_->jobs.clear();
  }
  queue_->wake.notify_all();
  for (auto& worker : workers_) {
    // A worker running the destructor cannot join itself. It is detached, and its shared_ptr keeps
    // the Queue alive until it returns.
    if (worker.get_id() == std::this_thread::get_id())
      worker.detach();
    else
      worker.join();
  }
}

void TaskPool::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping) return;
    queue_->jobs.push_back(std::move(job));
    if (workers_.size() < size_) workers_.emplace_back(&Queue::work, queue_);
  }
  queue_->wake.notify_one();
}

}  // namespace tessellane_desktop::shell
