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

// Failures that pass: the job stays queued and runs at the next drain.
bool isPassingFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CloudException& e) {
    return e.code() == cloud_code::unavailable || e.code() == cloud_code::aborted;
  } catch (...) {
    return false;
  }
}

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CloudException& e) {
    return e.code() + ": " + e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Runs a function's body inside a coroutine, so that a body failing before it first waits fails the task
// rather than the drain.
QCoro::Task<void> runBody(const EmbeddedCloudFunctions::Body& body, std::string path) {
  co_await body(std::move(path));
}

}  // namespace

EmbeddedCloudFunctions::EmbeddedCloudFunctions(std::shared_ptr<EmbeddedCloud> cloud) : cloud_(std::move(cloud)) {}

void EmbeddedCloudFunctions::add(std::string name, Trigger trigger, Body body) {
  functions_.push_back({std::move(name), std::move(trigger), std::move(body)});
}

void EmbeddedCloudFunctions::install() {
  if (auto cloud = cloud_.lock()) cloud->setFunctions(weak_from_this());
  scheduleDrain();
}

bool EmbeddedCloudFunctions::queueJobs(db::Database& db, const CloudPath& path) const {
  bool queued = false;
  for (const auto& function : functions_) {
    if (!function.trigger(path.segments())) continue;
    auto insert = db.cached("INSERT INTO cloud_jobs(function, path, queued_at) VALUES (?, ?, ?)");
    insert->bindAll({function.name, path.text(), wallClockMillis()});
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
        functionsLog().warning("Queued backend jobs could not be read.", {{"error", describe(picking.error)}});
        break;
      }
      if (!*picking.value) break;
      const Job job = std::move(**picking.value);
      after = job.id;
      const Function* function = nullptr;
      for (const auto& candidate : functions_) {
        if (candidate.name == job.function) function = &candidate;
      }
      // A job of a function this build does not have waits for one that does.
      if (function == nullptr) continue;
      auto running = co_await settle(runBody(function->body, job.path));
      if (running.failed()) {
        if (isPassingFailure(running.error)) {
          functionsLog().info("Backend job postponed.", {{"function", job.function}, {"error", describe(running.error)}});
          continue;
        }
        functionsLog().error("Backend job failed; dropping it.", {{"function", job.function}, {"error", describe(running.error)}});
      }
      auto finishing = settleNow([&] { finish(job); });
      if (finishing.failed()) {
        functionsLog().info("Backend job left queued.", {{"function", job.function}, {"error", describe(finishing.error)}});
      }
    }
  } while (again_);
  running_ = false;
}

}  // namespace quorvane::cloud
