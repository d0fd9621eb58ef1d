#pragma once

#include <QCoro/QCoroTask>
#include <future>
#include <vector>

#include "core/platform/async/worker_pool.h"
#include "tests/support/main_loop.h"

namespace quorvane::testing {

// Every thread of a worker pool (the shared one unless named) held, as threads stuck in a hung file system
// would be: work queued meanwhile waits while the main loop runs on. Released (and its jobs awaited) by
// release() or at the end.
class HeldWorkers {
 public:
  explicit HeldWorkers(WorkerPool& pool = WorkerPool::shared()) : held_(hold_.get_future().share()) {
    for (int i = 0; i < pool.maxThreads(); ++i) {
      stuck_.push_back(pool.run([held = held_] {
        held.wait();
        return 0;
      }));
    }
  }
  ~HeldWorkers() { release(); }
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;

  void release() {
    if (released_) return;
    released_ = true;
    hold_.set_value();
    for (auto& task : stuck_) await(std::move(task));
  }

 private:
  std::promise<void> hold_;
  std::shared_future<void> held_;
  std::vector<QCoro::Task<int>> stuck_;
  bool released_ = false;
};

}  // namespace quorvane::testing
