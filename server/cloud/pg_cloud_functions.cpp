#include "server/cloud/pg_cloud_functions.h"

#include <QMetaObject>

#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "server/cloud/pg_cloud_documents.h"

namespace quorvane::cloud_server {

namespace {

const AppLogger& jobsLog() { return AppLog::of("cloud.functions"); }

}  // namespace

PgCloudFunctions::PgCloudFunctions(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PgCloudFunctions::~PgCloudFunctions() = default;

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
  return queued;
}

void PgCloudFunctions::scheduleDrain() {
  if (scheduled_.exchange(true)) return;
  QMetaObject::invokeMethod(
      &context_,
      [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->scheduled_ = false;
        auto draining = self->drain();
      },
      Qt::QueuedConnection);
}

std::optional<PgCloudFunctions::Job> PgCloudFunctions::lockNext(std::int64_t after) {
  try {
    if (!connection_ || !connection_->healthy()) {
      held_.reset();
      connection_ = std::make_unique<pg::PgConnection>(conninfo_);
    }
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
    held_.reset();
  } catch (...) {
    held_.reset();
    throw;
  }
}

QCoro::Task<void> PgCloudFunctions::drain() {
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
      auto picking = co_await settle(worker_.run([this](std::int64_t from) { return lockNext(from); }, after));
      if (picking.failed()) {
        jobsLog().warning("Queued backend jobs could not be read.", {{"error", describeFailure(picking.error)}});
        break;
      }
      if (!*picking.value) break;
      const Job job = std::move(**picking.value);
      after = job.id;
      const auto outcome = co_await runJob(job.function, job.path);
      auto finishing = co_await settle(
          worker_.run([this](std::int64_t id, bool done) { release(id, done); }, job.id, outcome == JobOutcome::finished));
      if (finishing.failed()) {
        jobsLog().info("Backend job left queued.", {{"function", job.function}, {"error", describeFailure(finishing.error)}});
      }
    }
  } while (again_);
  running_ = false;
}

}  // namespace quorvane::cloud_server
