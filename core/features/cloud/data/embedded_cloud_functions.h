#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_functions.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/domain/cloud_path.h"

namespace quorvane::cloud {

// The embedded backend's triggered functions (cloud_functions.h). A member's commit that writes or deletes a
// document a function watches queues one job row in the same SQLite transaction; jobs run after the commit and
// whenever the functions are installed on an opened cloud, so a process killed between the commit and the job
// loses nothing. Any process on the cloud may run a job, and a job may run twice (two processes at once, a kill
// while it ran): a function reads the current documents and writes what follows from them, so a second run
// changes nothing. The backend's own writes queue no jobs. Made by the application's composition; main loop.
class EmbeddedCloudFunctions : public CloudFunctions, public std::enable_shared_from_this<EmbeddedCloudFunctions> {
 public:
  explicit EmbeddedCloudFunctions(std::shared_ptr<EmbeddedCloud> cloud);

  // Hooks the functions into the cloud's commits and runs what earlier processes left queued.
  void install();

  // Queues the jobs a written document starts; inside the committing SQLite transaction. True when any.
  bool queueJobs(db::Database& db, const CloudPath& path) const;
  // Runs the queued jobs on a later turn of the loop (joining a drain under way).
  void scheduleDrain();
  // Runs queued jobs oldest first until none is left. A job whose function fails for a passing reason
  // (the database busy, the store unavailable) stays queued for the next drain; other failures are logged
  // and the job is dropped.
  QCoro::Task<void> drain();
  // No drain is running or scheduled.
  bool isIdle() const { return !isDraining() && !scheduled_; }
  // Settles once no drain is running or scheduled (a tool that is about to end waits for its jobs).
  QCoro::Task<void> whenIdle();

 protected:
  // Read and deleted at once on the main loop: the cloud's database answers synchronously.
  QCoro::Task<std::optional<Job>> takeJob(std::int64_t after) override;
  QCoro::Task<void> endJob(Job job, bool finished) override;

 private:
  std::weak_ptr<EmbeddedCloud> cloud_;
  bool scheduled_ = false;
};

}  // namespace quorvane::cloud
