#pragma once
// A small pool of worker threads for the commands that answer later. Workers
// start with the first jobs; jobs start in the order they were queued, several
// at once. Destroying the pool drops the jobs not yet started and joins the
// workers (a worker that destroys the pool itself is left to end on its own).
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tessellane_desktop::shell {

class TaskPool {
 public:
  explicit TaskPool(std::size_t workers = 0);  // 0: one per processor, at least 2
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> job);

 private:
  struct Queue;
  std::size_t size_;
  std::shared_ptr<Queue> queue_;  // shared with the workers
  std::vector<std::thread> workers_;
};

}  // namespace tessellane_desktop::shell
