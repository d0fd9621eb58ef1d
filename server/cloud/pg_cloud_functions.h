#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/cloud_functions.h"
#include "core/platform/async/worker_pool.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

class PgCloudDocuments;

// The backend's triggered functions on the server (cloud_functions.h). A member's commit that writes or
// deletes a document a function watches inserts a row into `cloud_jobs` in the same PostgreSQL transaction. Any
// server process drains the table: it takes the oldest job no other process holds (`FOR UPDATE SKIP LOCKED`),
// keeps it locked in a transaction of its own connection while the function runs, and deletes it in that
// transaction when the function is done. Two servers never run one job at once, and a server killed mid-job
// rolls back, which leaves the job to the next drain. Drains follow this server's commits that queued jobs, every
// other server's (each such commit notifies "quorvane_jobs", which the watches' listener hears), and its start. Made on the main loop, which the functions run on.
class PgCloudFunctions final : public cloud::CloudFunctions, public std::enable_shared_from_this<PgCloudFunctions> {
 public:
  explicit PgCloudFunctions(std::string conninfo);
  ~PgCloudFunctions() override;

  // Hooks the functions into the documents' commits and drains what is queued.
  void install(PgCloudDocuments& documents);

  // Queues the jobs a document written at `path` starts, inside the transaction open on `connection`. True when
  // any. Any thread.
  bool queueJobs(pg::PgConnection& connection, const std::string& path) const;
  // Drains on a later turn of the main loop (joining a drain under way). Any thread.
  void scheduleDrain();
  // Runs the jobs no other server holds, oldest first, until none is left. A job postponed (a passing failure)
  // or of a function this build lacks stays for a later drain.
  QCoro::Task<void> drain();
  // No drain is running or scheduled. Main loop.
  bool isIdle() const { return !isDraining() && !scheduled_; }

 protected:
  // Locked and released on the jobs' worker.
  QCoro::Task<std::optional<Job>> takeJob(std::int64_t after) override;
  QCoro::Task<void> endJob(Job job, bool finished) override;

 private:
  // On the jobs' worker: locks the next job after `after`, leaving its transaction open; none when none is free.
  std::optional<Job> lockNext(std::int64_t after);
  // On the jobs' worker: ends the held job's transaction, deleting the job when `done`.
  void release(std::int64_t id, bool done);

  std::string conninfo_;
  std::unique_ptr<pg::PgConnection> connection_;
  std::unique_ptr<pg::PgTransaction> held_;
  QObject context_;  // on the main loop: where drains are scheduled
  std::atomic<bool> scheduled_ = false;
  // One thread: the jobs' connection and its open transaction are used by one statement at a time. Last, so that
  // it is gone (its job waited for) before the connection goes; a job still held then is rolled back, and stays.
  WorkerPool worker_{"cloud.jobs", 1};
};

}  // namespace quorvane::cloud_server
