#include "core/platform/async/worker_pool.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <algorithm>

namespace quorvane {

WorkerPool::WorkerPool(std::string name, int maxThreads) : name_(std::move(name)) {
  pool_.setMaxThreadCount(std::max(1, maxThreads));
  pool_.setObjectName(QString::fromStdString(name_));
}

WorkerPool::~WorkerPool() {
  accepting_ = false;
  pool_.waitForDone();
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool("shared", std::max(1, QThread::idealThreadCount()));
  return pool;
}

WorkerPool& WorkerPool::fileProbes() {
  static WorkerPool* pool = new WorkerPool("file-probes", kFileProbeThreads);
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
