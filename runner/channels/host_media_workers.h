#pragma once

#include <QCoreApplication>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace quorvane::host {

// The workers of a host channel that reads media for the application (poster frames, sound): work whose only
// use is its answer. When they end (as the window goes at quit) the work not yet started is dropped and work
// under way is waited for at most `kEndWait`; what still runs then is left to end with the process, so a quit
// never waits for a decode nobody will read. Answers are delivered on the main thread; one that comes after
// the end is never sent, nor released off the main thread. The program waits for the work left so as it ends
// (finishLeftWork), after its window is gone.
class HostMediaWorkers {
 public:
  static constexpr std::chrono::milliseconds kEndWait{100};

  // Waits at most `limit` for the work that workers ended before it finished; true when none is left.
  static bool finishLeftWork(std::chrono::milliseconds limit);

  HostMediaWorkers(const QString& name, int maxThreads);
  ~HostMediaWorkers();
  HostMediaWorkers(const HostMediaWorkers&) = delete;
  HostMediaWorkers& operator=(const HostMediaWorkers&) = delete;

  // Runs `work()` on a worker, then `deliver(result)` on the main thread.
  template <class Work, class Deliver>
  void run(Work work, Deliver deliver) {
    pool_->start([gate = gate_, work = std::move(work), deliver = std::move(deliver)]() mutable {
      auto value = work();
      std::lock_guard lock(gate->mutex);
      if (!gate->open) {
        // The channel and perhaps the application are gone: what the answer holds (the caller's reply among
        // it) stays as it is until the process ends.
        new auto(std::move(deliver));
        return;
      }
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [deliver = std::move(deliver), value = std::move(value)]() mutable { deliver(std::move(value)); },
          Qt::QueuedConnection);
    });
  }

  // The pool itself, for tests that hold its workers.
  QThreadPool& pool() { return *pool_; }

 private:
  struct Gate {
    std::mutex mutex;
    bool open = true;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  QThreadPool* pool_;
};

}  // namespace quorvane::host
