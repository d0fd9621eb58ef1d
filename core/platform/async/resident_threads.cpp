#include "core/platform/async/resident_threads.h"

#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorvane {

int startResidentThreads(QThreadPool& pool, std::chrono::milliseconds limit) {
  pool.setExpiryTimeout(-1);
  const int wanted = pool.maxThreadCount();
  // Each job waits until all have begun, so that no two share a thread; a thread that could not be made never
  // begins its job, and the others are let go once the limit has passed.
  struct Gathering {
    std::mutex mutex;
    std::condition_variable changed;
    int begun = 0;
    bool released = false;
  };
  const auto gathering = std::make_shared<Gathering>();
  for (int i = 0; i < wanted; ++i) {
    pool.start([gathering, wanted] {
      std::unique_lock lock(gathering->mutex);
      ++gathering->begun;
      gathering->changed.notify_all();
      gathering->changed.wait(lock, [&] { return gathering->released || gathering->begun == wanted; });
    });
  }
  std::unique_lock lock(gathering->mutex);
  gathering->changed.wait_for(lock, limit, [&] { return gathering->begun == wanted; });
  gathering->released = true;
  gathering->changed.notify_all();
  return gathering->begun;
}

}  // namespace quorvane
