/*
 * Turns committed document writes into rows of `cloud_jobs` and hands those rows back to the drain
 * as locked jobs. Drains start on the main loop, while the database work hops to the one-thread
 * worker: lockNext opens a transaction that holds the job's row lock, and release ends it. Both
 * share one connection and one held transaction, so each job locked must be released before the
 * next is asked for.
 */
#include "server/cloud/pg_cloud_functions.h"

#include <QMetaObject>

#include "server/cloud/pg_cloud_changes.h"
#include "server/cloud/pg_cloud_documents.h"

namespace quorvane::cloud_server {

PgCloudFunctions::PgCloudFunctions(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PgCloudFunctions::~PgCloudFunctions() = default;

// The hook is set first; the drain then picks up jobs left queued from before this start.
void PgCloudFunctions::install(PgCloudDocuments& documents) {
  documents.setFunctions(this);
  scheduleDrain();
}

bool PgCloudFunctions::queueJobs(pg::PgConnection& connection, const std::string& path) const {
  bool queued = false;
  for (const auto& function : functionsStartedBy(cloud::CloudPath::document(path))) {
    connection.exec("INSERT INTO cloud_jobs(function, path) VALUES ($1, $2)", {function, path});
    queued = true;
  }
  // Every server hears of the jobs on the commit, and any of them may take them.
  if (queued) connection.exec("SELECT pg_notify($1, '')", {std::string(kCloudJobsChannel)});
  return queued;
}

void PgCloudFunctions::scheduleDrain() {
  // Requests made before the queued turn runs collapse into one: three commits in a row give a
  // single drain.
  if (scheduled_.exchange(true)) return;
  QMetaObject::invokeMethod(
      &context_,
      [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the drain begins, so a job queued while it runs can still schedule
        // another.
        self->scheduled_ = false;
        auto draining = self->drain();
      },
      Qt::QueuedConnection);
}

std::optional<PgCloudFunctions::Job> PgCloudFunctions::lockNext(std::int64_t after) {
  try {
    if (!connection_ || !connection_->healthy()) {
      // The transaction works on the connection, so it has to end before that connection is
      // replaced.
      held_.reset();
      connection_ = std::make_unique<pg::PgConnection>(conninfo_);
    }
    // Stays open past the return, for the row lock lasts only as long as this transaction.
    held_ = std::make_unique<pg::PgTransaction>(*connection_);
    const auto rows = connection_->exec(
        "SELECT id, function, path FROM cloud_jobs WHERE id > $1 ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED",
        {std::to_string(after)});
    if (rows.rows() == 0) {
      held_.reset();
      return std::nullopt;
    }
    return Job{rows.int64(0, 0), rows.text(0, 1), rows.text(0, 2)};
  } catch (...) {
    held_.reset();
    throw;
  }
}

void PgCloudFunctions::release(std::int64_t id, bool done) {
  if (!held_) return;
  try {
    if (done) {
      connection_->exec("DELETE FROM cloud_jobs WHERE id = $1", {std::to_string(id)});
      held_->commit();
    }
    // After a commit this only clears the slot; without one it rolls back, leaving the row
    // unlocked for a later drain.
    held_.reset();
  } catch (...) {
    held_.reset();
    throw;
  }
}

QCoro::Task<std::optional<PgCloudFunctions::Job>> PgCloudFunctions::takeJob(std::int64_t after) {
  return worker_.run([this](std::int64_t from) { return lockNext(from); }, after);
}

QCoro::Task<void> PgCloudFunctions::endJob(Job job, bool finished) {
  return worker_.run([this](std::int64_t id, bool done) { release(id, done); }, job.id, finished);
}

QCoro::Task<void> PgCloudFunctions::drain() {
  // Kept in the coroutine's frame, so the object outlives a drain whose starter does not wait for
  // it.
  auto self = shared_from_this();
  co_await drainJobs();
}

}  // namespace quorvane::cloud_server
