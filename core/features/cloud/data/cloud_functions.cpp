/*
 * Matches written paths against a table of named functions and works through a queue of jobs, one
 * at a time. drainJobs takes a job, runJob finds its function and turns whatever the body throws
 * into a JobOutcome, and endJob is told whether the job leaves the queue. Two flags let one drain
 * answer requests that overlap it. The table must not grow while a job runs, since runJob keeps a
 * pointer into it across the wait.
 */
#include "core/features/cloud/data/cloud_functions.h"

#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::cloud {

namespace {

const AppLogger& jobsLog() { return AppLog::of("cloud.functions"); }

// Failures that pass: the job stays queued and runs at the next drain.
bool isPassingFailure(const std::exception_ptr& error) {
  // An exception_ptr shows its type only by being thrown again, so the code is read in the
  // handler.
  try {
    std::rethrow_exception(error);
  } catch (const CloudException& e) {
    return e.code() == cloud_code::unavailable || e.code() == cloud_code::aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string CloudFunctions::describeFailure(const std::exception_ptr& error) {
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

namespace {

// Runs a function's body inside a coroutine, so that a body failing before it first waits fails the task
// rather than the drain.
QCoro::Task<void> runBody(CloudFunctions::Body body, std::string path) { co_await body(std::move(path)); }

}  // namespace

void CloudFunctions::add(std::string name, Trigger trigger, Body body) {
  functions_.push_back({std::move(name), std::move(trigger), std::move(body)});
}

std::vector<std::string> CloudFunctions::functionsStartedBy(const CloudPath& path) const {
  std::vector<std::string> names;
  for (const auto& function : functions_) {
    if (function.trigger(path.segments())) names.push_back(function.name);
  }
  return names;
}

QCoro::Task<CloudFunctions::JobOutcome> CloudFunctions::runJob(std::string function, std::string path) const {
  const Function* found = nullptr;
  for (const auto& candidate : functions_) {
    // The search goes on after a match, so of two functions with one name the later added runs.
    if (candidate.name == function) found = &candidate;
  }
  if (found == nullptr) co_return JobOutcome::unknown;
  auto running = co_await settle(runBody(found->body, std::move(path)));
  if (!running.failed()) co_return JobOutcome::finished;
  if (isPassingFailure(running.error)) {
    jobsLog().info("Backend job postponed.", {{"function", function}, {"error", describeFailure(running.error)}});
    co_return JobOutcome::postponed;
  }
  jobsLog().error("Backend job failed; dropping it.", {{"function", function}, {"error", describeFailure(running.error)}});
  co_return JobOutcome::finished;
}

QCoro::Task<void> CloudFunctions::drainJobs() {
  if (draining_) {
    drainAgain_ = true;
    co_return;
  }
  draining_ = true;
  // Moves past each job taken, so a postponed job is not taken twice by one drain: with 4 and 7
  // queued and 4 postponed, the next take asks for what follows 4.
  std::int64_t after = 0;
  do {
    // Cleared before the pass, not after it, so that a request made during one of the waits below
    // still brings another pass.
    drainAgain_ = false;
    while (true) {
      auto taking = co_await settle(takeJob(after));
      if (taking.failed()) {
        jobsLog().warning("Queued backend jobs could not be read.", {{"error", describeFailure(taking.error)}});
        break;
      }
      if (!*taking.value) break;
      Job job = std::move(**taking.value);
      after = job.id;
      const auto outcome = co_await runJob(job.function, job.path);
      // Copied before the job is moved into endJob, as the log line below still needs the name.
      const std::string function = job.function;
      auto ending = co_await settle(endJob(std::move(job), outcome == JobOutcome::finished));
      if (ending.failed()) {
        jobsLog().info("Backend job left queued.", {{"function", function}, {"error", describeFailure(ending.error)}});
      }
    }
  } while (drainAgain_);
  draining_ = false;
}

}  // namespace quorvane::cloud
