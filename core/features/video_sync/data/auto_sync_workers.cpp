/*
 * The first call builds the pool, thread-safely as a function-local static; later calls share it.
 */
#include "core/features/video_sync/data/auto_sync_workers.h"

#include <QThread>
#include <algorithm>

namespace quorvane::video_sync {

WorkerPool& autoSyncWorkers() {
  static WorkerPool pool("auto_sync", std::max(1, QThread::idealThreadCount() - 1));
  return pool;
}

}  // namespace quorvane::video_sync
