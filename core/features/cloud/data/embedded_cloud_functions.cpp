#include "core/features/cloud/data/embedded_cloud_functions.h"

#include <QTimer>
#include <chrono>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {

const AppLogger& functionsLog() { return AppLog::of("cloud.functions"); }

std::int64_t wallClockMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

EmbeddedCloudFunctions::EmbeddedCloudFunctions(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}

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
    self->scheduled_ = false;
    auto draining = self->drain();
  });
}

QCoro::Task<void> EmbeddedCloudFunctions::whenIdle() {
  auto self = shared_from_this();
  while (!isIdle()) co_await nextTurn();
}

std::optional<EmbeddedCloudFunctions::Job> EmbeddedCloudFunctions::nextJob(std::int64_t after) {
  auto cloud = cloud_.lock();
  if (!cloud || !cloud->isOpen()) return std::nullopt;
  return withCloudErrors(kDocumentStoreClient, [&]() -> std::optional<Job> {
    auto statement = cloud->database().cached("SELECT id, function, path FROM cloud_jobs WHERE id > ? ORDER BY id LIMIT 1");
    statement->bindAll({after});
    if (!statement->step()) return std::nullopt;
    Job job{statement->int64(0), statement->text(1), statement->text(2)};
    statement->reset();
    return job;
  });
}

void EmbeddedCloudFunctions::finish(const Job& job) {
  auto cloud = cloud_.lock();
  if (!cloud || !cloud->isOpen()) return;
  withCloudErrors(kDocumentStoreClient, [&] {
    cloud->database().run("DELETE FROM cloud_jobs WHERE id = ?", {job.id});
  });
}

QCoro::Task<void> EmbeddedCloudFunctions::drain() {
  if (running_) {
    again_ = true;
    co_return;
  }
  auto self = shared_from_this();
  running_ = true;
  std::int64_t after = 0;
  do {
    again_ = false;
    while (true) {
      auto picking = settleNow([&] { return nextJob(after); });
      if (picking.failed()) {
        functionsLog().warning("Queued backend jobs could not be read.", {{"error", describeFailure(picking.error)}});
        break;
      }
      if (!*picking.value) break;
      const Job job = std::move(**picking.value);
      after = job.id;
      if (co_await runJob(job.function, job.path) != JobOutcome::finished) continue;
      auto finishing = settleNow([&] { finish(job); });
      if (finishing.failed()) {
        functionsLog().info("Backend job left queued.", {{"function", job.function}, {"error", describeFailure(finishing.error)}});
      }
    }
  } while (again_);
  running_ = false;
}

}  // namespace quorvane::cloud
