/*
 * Queues a job row for each function a written document starts, then runs the rows on a later turn
 * of the event loop. The store calls queueJobs inside its commit and scheduleDrain after it;
 * install schedules a drain too, for rows left from before. The base class's drainJobs does the
 * looping, while takeJob and endJob give it the table's rows.
 */
#include "core/features/cloud/data/embedded_cloud_functions.h"

#include <QTimer>
#include <chrono>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/next_turn.h"

namespace quorvane::cloud {

namespace {

std::int64_t wallClockMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EmbeddedCloudFunctions::EmbeddedCloudFunctions(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}

// The object must already be owned by a shared_ptr, since weak_from_this is empty otherwise.
void EmbeddedCloudFunctions::install() {
  if (auto cloud = cloud_.lock()) cloud->setFunctions(weak_from_this());
  scheduleDrain();
}

bool EmbeddedCloudFunctions::queueJobs(db::Database& db, const CloudPath& path) const {
  bool queued = false;
  for (const auto& function : functionsStartedBy(path)) {
    auto insert = db.cached("INSERT INTO cloud_jobs(function, path, queued_at) VALUES (?, ?, ?)");
    insert->bindAll({function, path.text(), wallClockMillis()});
    insert->run();
    queued = true;
  }
  return queued;
}

void EmbeddedCloudFunctions::scheduleDrain() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before draining, so a commit made while jobs run can schedule the next drain.
    self->scheduled_ = false;
    auto draining = self->drain();
  });
}

QCoro::Task<void> EmbeddedCloudFunctions::whenIdle() {
  auto self = shared_from_this();
  while (!isIdle()) co_await nextTurn();
}

QCoro::Task<std::optional<EmbeddedCloudFunctions::Job>> EmbeddedCloudFunctions::takeJob(std::int64_t after) {
  auto cloud = cloud_.lock();
  if (!cloud || !cloud->isOpen()) co_return std::nullopt;
  co_return withCloudErrors(kDocumentStoreClient, [&]() -> std::optional<Job> {
    // Asking for ids above `after` lets a drain pass over a job that stays queued instead of
    // meeting it again.
    auto statement = cloud->database().cached("SELECT id, function, path FROM cloud_jobs WHERE id > ? ORDER BY id LIMIT 1");
    statement->bindAll({after});
    if (!statement->step()) return std::nullopt;
    Job job{statement->int64(0), statement->text(1), statement->text(2)};
    statement->reset();
    return job;
  });
}

QCoro::Task<void> EmbeddedCloudFunctions::endJob(Job job, bool finished) {
  auto cloud = cloud_.lock();
  if (!finished || !cloud || !cloud->isOpen()) co_return;
  withCloudErrors(kDocumentStoreClient, [&] { cloud->database().run("DELETE FROM cloud_jobs WHERE id = ?", {job.id}); });
}

QCoro::Task<void> EmbeddedCloudFunctions::drain() {
  // Keeps the object alive while drainJobs is suspended.
  auto self = shared_from_this();
  co_await drainJobs();
}

}  // namespace quorvane::cloud
