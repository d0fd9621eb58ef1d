#pragma once

// An in-process export service with a scripted job list: tests accept, progress, finish, fail or drop jobs by
// hand, hold back or fail the listing a new watcher gets, and break the job-list stream.

#include <QTimer>
#include <deque>
#include <stdexcept>

#include "core/features/session_video/data/session_video_export_service.h"

namespace quorvane::testing {

class FakeVideoExportService final : public session_video::SessionVideoExportService {
 public:
  using Snapshot = session_video::SessionVideoExportJobSnapshot;
  using State = session_video::SessionVideoExportJobState;

  std::vector<Snapshot> jobs;
  std::vector<session_video::SessionVideoExportJobRequest> enqueued;
  std::vector<std::string> calls;
  // What videoExportCapabilities answers.
  session_video::SessionVideoExportCapabilities capabilities;  // "pause:<id>", "resume:<id>", "cancel:<id>", "clear:<id>"
  // The next enqueue fails with this text.
  std::optional<std::string> failNextEnqueue;
  // Accepted jobs are not put into the list (a job the engine never shows).
  bool hideAcceptedJobs = false;
  // Listings given to new watchers wait until releaseListings().
  bool holdListings = false;
  bool listingFails = false;
  int listCalls = 0;

  QCoro::Task<Snapshot> enqueueVideoExportJob(session_video::SessionVideoExportJobRequest request,
                                              ProgressCallback onProgress) override {
    if (failNextEnqueue) {
      const std::string text = *std::exchange(failNextEnqueue, std::nullopt);
      throw std::runtime_error(text);
    }
    Snapshot job;
    job.jobId = "native-" + std::to_string(++sequence_);
    job.state = State::queued;
    job.metadata = request.metadata;
    job.destination = request.destination;
    enqueued.push_back(std::move(request));
    progress_[job.jobId] = onProgress;
    onProgress({});
    if (!hideAcceptedJobs) {
      jobs.push_back(job);
      publish();
    }
    co_return job;
  }

  QMetaObject::Connection watchVideoExportJobs(JobsCallback onJobs,
                                               std::function<void(std::exception_ptr)> onError = {}) override {
    auto connection = connect(this, &SessionVideoExportService::jobsPublished, this, onJobs);
    errorHandlers_.push_back({connection, onError});
    auto deliver = [this, connection, onJobs, onError] {
      if (!connection) return;
      if (listingFails) {
        if (onError) onError(std::make_exception_ptr(std::runtime_error("listing failed")));
        return;
      }
      onJobs(jobs);
    };
    if (holdListings) {
      heldListings_.push_back(deliver);
    } else {
      QTimer::singleShot(0, this, deliver);
    }
    return connection;
  }

  QCoro::Task<std::vector<Snapshot>> listVideoExportJobs() override {
    ++listCalls;
    if (listingFails) throw std::runtime_error("listing failed");
    std::vector<Snapshot> copy = jobs;  // QCoro moves from a named member in co_return
    co_return copy;
  }

  QCoro::Task<std::optional<Snapshot>> pauseVideoExportJob(std::string jobId) override {
    calls.push_back("pause:" + jobId);
    co_return setState(jobId, State::paused);
  }
  QCoro::Task<std::optional<Snapshot>> resumeVideoExportJob(std::string jobId) override {
    calls.push_back("resume:" + jobId);
    co_return setState(jobId, State::running);
  }
  QCoro::Task<std::optional<Snapshot>> cancelVideoExportJob(std::string jobId) override {
    calls.push_back("cancel:" + jobId);
    co_return setState(jobId, State::cancelled);
  }
  QCoro::Task<void> clearVideoExportJob(std::string jobId) override {
    calls.push_back("clear:" + jobId);
    std::erase_if(jobs, [&](const Snapshot& job) { return job.jobId == jobId; });
    publish();
    co_return;
  }
  QCoro::Task<session_video::SessionVideoExportCapabilities> videoExportCapabilities() override {
    session_video::SessionVideoExportCapabilities copy = capabilities;
    co_return copy;
  }
  QCoro::Task<bool> openSavedExport(std::optional<std::string>, std::optional<std::string>) override { co_return false; }

  // ---- scripting

  void publish() { emit jobsPublished(jobs); }

  // The job's new state (and progress, when given), published; none for an unknown job.
  std::optional<Snapshot> setState(const std::string& jobId, State state,
                                   std::optional<session_video::SessionVideoExportProgress> progress = std::nullopt) {
    for (auto& job : jobs) {
      if (job.jobId != jobId) continue;
      job.state = state;
      if (progress) job.progress = progress;
      if (state == State::completed) job.exportFile = session_video::SessionVideoExport{"/tmp/" + jobId + ".mp4", jobId + ".mp4"};
      const Snapshot copy = job;
      publish();
      return copy;
    }
    return std::nullopt;
  }

  // Hands progress to the callback registered when the job was enqueued, as the host's reports do.
  void reportProgress(const std::string& jobId, const session_video::SessionVideoExportProgress& progress) {
    if (auto it = progress_.find(jobId); it != progress_.end()) it->second(progress);
    setState(jobId, State::running, progress);
  }

  void vanish(const std::string& jobId) {
    std::erase_if(jobs, [&](const Snapshot& job) { return job.jobId == jobId; });
    publish();
  }

  // Every live watcher hears a stream error.
  void breakStream() {
    for (const auto& [connection, onError] : errorHandlers_) {
      if (connection && onError) onError(std::make_exception_ptr(std::runtime_error("job stream broke")));
    }
  }

  void releaseListings() {
    auto held = std::exchange(heldListings_, {});
    for (const auto& deliver : held) deliver();
  }

  std::size_t liveWatchers() const {
    std::size_t count = 0;
    for (const auto& [connection, onError] : errorHandlers_) count += connection ? 1 : 0;
    return count;
  }

 private:
  int sequence_ = 0;
  std::map<std::string, ProgressCallback> progress_;
  std::vector<std::pair<QMetaObject::Connection, std::function<void(std::exception_ptr)>>> errorHandlers_;
  std::vector<std::function<void()>> heldListings_;
};

}  // namespace quorvane::testing
