/*
 * Keeps a displayed copy of the export queue's jobs and lays the user's unconfirmed cancels over
 * it. Lists from the queue enter through `setJobs`, which hides the live state of a job whose
 * cancel is still in flight; `cancelJob` later drops that cover and shows the answer or the last
 * reported state. Pause and resume change only a busy mark here, and their effect on the jobs
 * arrives with the queue's lists. Each action waits on the queue, so it must check that the object
 * still exists before touching members again.
 */
#include "core/features/background_tasks/presentation/background_tasks_view_model.h"

#include <algorithm>
#include <exception>

#include "core/features/video_export/presentation/video_export_log.h"
#include "core/platform/time/date_time.h"

namespace quorvane::background_tasks {

using session_video::isTerminal;
using session_video::SessionVideoExportJobState;

BackgroundTasksViewModel::BackgroundTasksViewModel(std::shared_ptr<video_export::VideoExportJobActions> actions,
                                                   std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), clock_(clock ? std::move(clock) : Clock::currentShared()) {}

BackgroundTasksViewModel::~BackgroundTasksViewModel() {
  *alive_ = false;
  // Suspended actions hold their own share of the `alive_` flag, so they can still read false
  // after the members are gone.
  dispose();
}

void BackgroundTasksViewModel::load() {
  if (disposed_) return;
  if (!subscription_) {
    // The stream hands over its current list before listen returns; the subscription is stored after it.
    subscription_ = actions_->watchJobs([this](const Jobs& jobs) {
      // May run inside `watchJobs` itself, so it must not rely on `subscription_` being set.
      setJobs(jobs);
      notify();
    });
  }
  notify();
  try {
    // Read on every call, so calling `load` again refreshes the list even though the subscription
    // is made once.
    setJobs(actions_->currentJobs());
  } catch (...) {
    // The list on screen stays as it was.
  }
  notify();
}

BackgroundTasksViewModel::Jobs BackgroundTasksViewModel::activeJobs() const {
  Jobs active;
  // A job being cancelled is held as a cancelled copy, so it leaves this list at once, before the
  // queue answers.
  std::copy_if(jobs_.begin(), jobs_.end(), std::back_inserter(active),
               [](const Job& job) { return !isTerminal(job.state); });
  return active;
}

bool BackgroundTasksViewModel::isExportingPaused() const { return session_video::isExportingPaused(jobs_); }

QCoro::Task<void> BackgroundTasksViewModel::cancelJob(std::string jobId) {
  // The insert is both test and mark: it fails when the id is already there, and the id stays
  // until the end of the action.
  if (!busyJobIds_.insert(jobId).second) co_return;
  video_export::videoExportLog().info("cancel requested", {{"jobId", jobId}});
  if (const Job* job = findJob(jobId); job && !isTerminal(job->state)) {
    // Must come before `upsertJob`: `job` points into `jobs_`, and the upsert overwrites that very
    // element with the cancelled copy. A finished or unknown job skips this step, but the request
    // still goes to the queue.
    pendingCancellations_.insert_or_assign(jobId, *job);
    upsertJob(cancelledCopy(*job));
  }
  notify();

  const auto alive = alive_;
  std::optional<Job> answer;
  std::exception_ptr failure;
  try {
    // The call sits inside the `try` too, so a throw before the task is even returned is handled
    // like a failed wait.
    auto cancelling = actions_->cancel(jobId);
    answer = co_await std::move(cancelling);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;

  const auto pending = pendingCancellations_.find(jobId);
  std::optional<Job> reported;
  if (pending != pendingCancellations_.end()) {
    // Taken out whatever the outcome; an entry left behind would make `setJobs` show the job as
    // cancelled in every later list.
    reported = std::move(pending->second);
    pendingCancellations_.erase(pending);
  }
  if (!failure) {
    // With no answer the cancelled copy stays on screen until the queue's next list replaces it.
    if (answer) upsertJob(*answer);
  } else {
    // Shown again only while the queue still lists the job, so a job it dropped meanwhile stays gone.
    if (reported && findJob(jobId)) upsertJob(*reported);
    video_export::videoExportLog().warning("cancel failed", {{"jobId", jobId}, {"error", video_export::describeExportFailure(failure)}});
  }
  busyJobIds_.erase(jobId);
  notify();
}

QCoro::Task<void> BackgroundTasksViewModel::pauseAllExports() { return runPauseResumeAction("pause", true); }

QCoro::Task<void> BackgroundTasksViewModel::resumeAllExports() { return runPauseResumeAction("resume", false); }

QCoro::Task<void> BackgroundTasksViewModel::runPauseResumeAction(std::string_view actionName, bool pause) {
  // One mark covers both actions, so a resume asked for while a pause runs is ignored, not queued.
  if (pauseResumeBusy_) co_return;
  // The coroutine owns this text, so the log line after the wait does not depend on the caller's
  // characters.
  const std::string action(actionName);
  video_export::videoExportLog().info("all exports action requested", {{"action", action}});
  pauseResumeBusy_ = true;
  notify();

  const auto alive = alive_;
  std::exception_ptr failure;
  try {
    auto running = pause ? actions_->pauseAll() : actions_->resumeAll();
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    video_export::videoExportLog().warning("all exports action failed", {{"action", action}, {"error", video_export::describeExportFailure(failure)}});
  }
  pauseResumeBusy_ = false;
  notify();
}

void BackgroundTasksViewModel::dispose() {
  // Actions still in flight finish their bookkeeping but no longer signal, and `load` cannot
  // subscribe again.
  disposed_ = true;
  subscription_.reset();
}

void BackgroundTasksViewModel::setJobs(const Jobs& jobs) {
  Jobs shown;
  shown.reserve(jobs.size());
  for (const Job& job : jobs) {
    const auto pending = pendingCancellations_.find(job.jobId);
    if (pending == pendingCancellations_.end()) {
      shown.push_back(job);
      continue;
    }
    // A failed cancel puts back the queue's latest word on the job, not a state it has since left.
    pending->second = job;
    // With a cancel in flight, a job reported as running is shown as cancelled, while one reported
    // as completed is shown as completed, since the queue's final word outranks the guess.
    shown.push_back(isTerminal(job.state) ? job : cancelledCopy(job));
  }
  jobs_ = std::move(shown);
}

void BackgroundTasksViewModel::upsertJob(const Job& job) {
  const auto same = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& shown) { return shown.jobId == job.jobId; });
  if (same != jobs_.end()) {
    *same = job;
  } else {
    // A job not in the list goes to the end; a known one keeps its place, so rows do not jump.
    jobs_.push_back(job);
  }
}

// The pointer is good only until `jobs_` next changes; null when the id is not listed.
const BackgroundTasksViewModel::Job* BackgroundTasksViewModel::findJob(const std::string& jobId) const {
  const auto found = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.jobId == jobId; });
  return found == jobs_.end() ? nullptr : &*found;
}

// Changes only the state and finish time; the job passed in stays intact for a possible restore.
BackgroundTasksViewModel::Job BackgroundTasksViewModel::cancelledCopy(const Job& job) const {
  Job copy = job;
  copy.state = SessionVideoExportJobState::cancelled;
  copy.finishedAt = DateTime::fromEpochMicroseconds(clock_->nowMicros(), true);
  return copy;
}

void BackgroundTasksViewModel::notify() {
  if (!disposed_) emit changed();
}

}  // namespace quorvane::background_tasks
