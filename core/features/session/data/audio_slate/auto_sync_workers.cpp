/*
 * Provides one shared pool, built on first call; 8 ideal threads give 7, 1 gives 1.
 */
#include "core/features/session/data/audio_slate/auto_sync_workers.h"

#include <QThread>
#include <algorithm>

namespace quorvane::session {

WorkerPool& autoSyncWorkers() {
  static WorkerPool pool("auto_sync", std::max(1, QThread::idealThreadCount() - 1));
  return pool;
}

}  // namespace quorvane::session
