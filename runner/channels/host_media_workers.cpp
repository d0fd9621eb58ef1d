#include "runner/channels/host_media_workers.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <vector>

#include "runner/host_log.h"

namespace quorvane::host {
namespace {

// The pools of workers that ended with work still running, left to the process. Never destroyed.
struct LeftPools {
  std::mutex lock;
  std::vector<QThreadPool*> pools;
};

LeftPools& leftPools() {
  static auto* left = new LeftPools();
  return *left;
}

}  // namespace

bool HostMediaWorkers::finishLeftWork(std::chrono::milliseconds limit) {
  LeftPools& left = leftPools();
  std::lock_guard guard(left.lock);
  const QDeadlineTimer deadline(limit.count());
  bool finished = true;
  for (QThreadPool* pool : left.pools) {
    if (!pool->waitForDone(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())))) finished = false;
  }
  return finished;
}

HostMediaWorkers::HostMediaWorkers(const QString& name, int maxThreads) : pool_(new QThreadPool) {
  pool_->setObjectName(name);
  pool_->setMaxThreadCount(maxThreads);
}

HostMediaWorkers::~HostMediaWorkers() {
  // Dropped here, on the main thread: their replies answer as a channel that went answers.
  pool_->clear();
  const bool idle = pool_->waitForDone(static_cast<int>(kEndWait.count()));
  {
    std::lock_guard lock(gate_->mutex);
    gate_->open = false;
  }
  if (idle) {
    delete pool_;
    return;
  }
  // Deleting the pool would wait for its threads: it is left, with them, to the end of the program.
  qCInfo(hostLog).noquote() << pool_->objectName() << "left media work running as the window went.";
  LeftPools& left = leftPools();
  std::lock_guard guard(left.lock);
  left.pools.push_back(pool_);
}

}  // namespace quorvane::host
