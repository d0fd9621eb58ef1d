#include "runner/channels/host_media_workers.h"

#include "runner/host_log.h"

namespace quorvane::host {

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
  // Deleting the pool would wait for its threads: it is left, with them, to the process.
  qCInfo(hostLog).noquote() << pool_->objectName() << "left media work running as the window went.";
}

}  // namespace quorvane::host
