#include "core/platform/async/worker_pool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <algorithm>
#include <mutex>

#include "core/platform/logging/app_log.h"
#include "core/platform/logging/log_flush.h"

namespace quorvane {
namespace {

// The live pools of the process, for finishAll. Never destroyed: pools that are statics go at exit in any order.
struct LivePools {
  std::mutex lock;
  std::vector<WorkerPool*> pools;
  // finishAll has begun: a pool made from now on takes no work.
  std::atomic<bool> finishing{false};
};

LivePools& livePools() {
  static auto* live = new LivePools();
  return *live;
}

void finishAtApplicationEnd() { WorkerPool::finishAll(); }

}  // namespace

WorkerPool::WorkerPool(std::string name, int maxThreads) : name_(std::move(name)) {
  pool_.setMaxThreadCount(std::max(1, maxThreads));
  pool_.setObjectName(QString::fromStdString(name_));
  {
    LivePools& live = livePools();
    std::lock_guard guard(live.lock);
    live.pools.push_back(this);
    if (live.finishing) accepting_ = false;
  }
  // A program that forgets to finish its pools still has them finished as its application object goes (Qt
  // calls its post routines first thing there), before the dispatcher and the statics.
  static std::once_flag registered;
  std::call_once(registered, [] { qAddPostRoutine(&finishAtApplicationEnd); });
}

WorkerPool::~WorkerPool() {
  accepting_ = false;
  pool_.waitForDone();
  LivePools& live = livePools();
  std::lock_guard guard(live.lock);
  live.pools.erase(std::remove(live.pools.begin(), live.pools.end(), this), live.pools.end());
}

bool WorkerPool::finishAll(std::optional<std::chrono::milliseconds> limit, std::chrono::milliseconds stuckProbeLimit) {
  LivePools& live = livePools();
  live.finishing = true;
  const QDeadlineTimer deadline(limit ? limit->count() : -1);
  // What is left of the whole wait, in Qt's terms (-1: no end).
  const auto left = [&] { return deadline.isForever() ? -1 : static_cast<int>(std::max<qint64>(0, deadline.remainingTime())); };
  bool finished = true;
  // The registry is not held while a pool is waited for: a job may still make a pool (a static one at its first
  // use), which then takes no work and is waited for in the next round.
  std::vector<WorkerPool*> waited;
  for (;;) {
    std::vector<WorkerPool*> pools;
    {
      std::lock_guard guard(live.lock);
      for (WorkerPool* pool : live.pools) {
        pool->accepting_ = false;
        if (std::find(waited.begin(), waited.end(), pool) == waited.end()) pools.push_back(pool);
      }
    }
    if (pools.empty()) break;
    // The pools that cannot hang first: their jobs may still queue probes, which then never start.
    std::stable_partition(pools.begin(), pools.end(), [](const WorkerPool* pool) { return !pool->mayHang_; });
    for (WorkerPool* pool : pools) {
      waited.push_back(pool);
      if (!pool->mayHang_) {
        if (!pool->pool_.waitForDone(left())) finished = false;
        continue;
      }
      pool->pool_.clear();
      const int probes = static_cast<int>(stuckProbeLimit.count());
      if (!pool->pool_.waitForDone(left() < 0 ? probes : std::min(probes, left()))) finished = false;
    }
  }
  if (!finished) {
    AppLog::of("worker_pool").warning("Work was still running on a worker pool as the program ended.");
  }
  // The program's event loop has ended (or is about to go with its application): what the logs keep for a later
  // turn, this line among it, is written now, before a program whose work is still running ends at once.
  flushLogs();
  return finished;
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool("shared", std::max(1, QThread::idealThreadCount()));
  return pool;
}

WorkerPool& WorkerPool::fileProbes() {
  static WorkerPool* pool = [] {
    auto* probes = new WorkerPool("file-probes", kFileProbeThreads);
    probes->mayHang_ = true;
    return probes;
  }();
  return *pool;
}

bool WorkerPool::submit(QRunnable* runnable, int priority) {
  // Results come back through the caller's event loop; without an
  // application there is none.
  if (!accepting_ || QCoreApplication::instance() == nullptr) return false;
  pool_.start(runnable, priority);
  return true;
}

}  // namespace quorvane
