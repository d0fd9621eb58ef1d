#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThread>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/async/worker_pool.h"
#include "exportkit/jobs/track_video_export_folder_delivery.h"
#include "exportkit/jobs/track_video_export_job.h"
#include "exportkit/jobs/track_video_export_job_manager.h"
#include "exportkit/jobs/track_video_export_job_store.h"
#include "exportkit/jobs/track_video_export_stop_signals.h"
#include "exportkit/render/track_video_chunked_renderer.h"

namespace quorvane::exportkit {

// Keeps the machine awake while jobs render: begun when a drain of the queue starts, ended when it ends.
// Both run on the manager's thread; absent ones do nothing.
struct TrackVideoExportActivity {
  std::function<void()> begin;
  std::function<void()> end;
};

// The host's export job manager. Jobs are persisted (the list in the host's settings, each request in a file
// of its own) and rendered one at a time in 10 s chunks by the chunked renderer; after a restart a job that
// was under way is paused with its finished chunks and resumes from the first missing one.
//
// All job state lives on the manager's own thread and is touched there only, one operation at a time; an
// operation that waits (a render) lets the others run meanwhile. The public tasks hop onto that thread and
// resume their callers on the caller's thread. Renders run on a worker thread of their own.
class PersistentTrackVideoExportJobManager final : public TrackVideoExportJobManager {
 public:
  static constexpr std::int64_t kChunkDurationMs = 10'000;
  // Longer job ids are refused like missing ones: they name a file.
  static constexpr std::size_t kMaxJobIdBytes = 200;

  struct Options {
    std::shared_ptr<TrackVideoChunkedRenderer> renderer;
    std::shared_ptr<TrackVideoExportJobListStore> jobList;
    // Where the request files go; empty keeps none.
    std::filesystem::path requestFolder;
    // Where "photos" jobs are copied.
    std::filesystem::path photosFolder;
    TrackVideoExportActivity activity;
    // Now, in milliseconds since 1970; the installed clock's when absent. Called on the manager's thread.
    std::function<std::int64_t()> nowMs;
  };

  // The stores of the running host: "host_defaults.ini" in the host's settings folder, the request files in
  // the application-support folder, the user's videos folder for "photos" jobs.
  static Options hostOptions(std::shared_ptr<TrackVideoChunkedRenderer> renderer);

  explicit PersistentTrackVideoExportJobManager(Options options);
  // Stops the manager's thread and any render under way without touching the stored jobs: a job that was
  // running stays "running" in the list and is paused by the next restore.
  ~PersistentTrackVideoExportJobManager() override;

  channels::ChannelMap capabilities() const override;
  QCoro::Task<void> configure(SnapshotEmitter snapshots, DiagnosticEmitter diagnostics) override;
  QCoro::Task<channels::ChannelMap> enqueue(channels::ChannelMap arguments) override;
  QCoro::Task<channels::ChannelList> list() override;
  QCoro::Task<std::optional<std::string>> lastCompletedOutputPath(std::optional<std::string> fileName) override;
  bool requestCancellation(const std::string& jobId) override;
  void requestPause(const std::string& jobId) override;
  QCoro::Task<std::optional<channels::ChannelMap>> pause(std::string jobId, std::string reason) override;
  QCoro::Task<std::optional<channels::ChannelMap>> resume(std::string jobId) override;
  QCoro::Task<std::optional<channels::ChannelMap>> cancel(std::string jobId) override;
  QCoro::Task<void> clear(std::string jobId) override;
  QCoro::Task<int> resumeInterruptedJobs() override;

  // The application's foreground life cycle: resumes jobs paused as "system"; notes that foreground work may
  // be interrupted. The desktop host calls neither.
  QCoro::Task<void> resumeForegroundWorkIfNeeded();
  void noteForegroundWorkMayBeInterrupted();

  // Whether a drain of the queue is under way (for tests that wait for the queue to settle).
  QCoro::Task<bool> isDraining();

 private:
  enum class RunResult { pausedKeepDraining, pausedStopDraining, completed, ended, interrupted };

  // Everything below runs on the manager's thread.
  void housekeeping(bool prune);
  void restoreJobsIfNeeded();
  bool pruneExpiredTerminalJobs(std::int64_t nowMs);
  void persistJobs(bool flush);
  channels::ChannelMap enqueueNow(channels::ChannelMap arguments);
  std::optional<channels::ChannelMap> pauseNow(const std::string& jobId, const std::string& reason);
  std::optional<channels::ChannelMap> resumeNow(const std::string& jobId);
  std::optional<channels::ChannelMap> cancelNow(const std::string& jobId);
  void clearNow(const std::string& jobId);
  std::optional<std::string> lastCompletedOutputPathNow(const std::optional<std::string>& fileName);
  void startDrainingIfNeeded();
  QCoro::Task<void> drain();
  QCoro::Task<RunResult> run(std::string jobId);
  bool shouldContinueDrainingAfterPause(const std::string& jobId) const;
  void updateProgress(const std::string& jobId, channels::ChannelMap progress);
  void recordChunkProgress(const std::string& jobId, int completedChunkCount, int chunkCount);
  void complete(const std::string& jobId, channels::ChannelMap result);
  void fail(const std::string& jobId, std::exception_ptr error);
  void endJob(TrackVideoExportJob& job);
  void emitJob(const TrackVideoExportJob& job);
  void sendSnapshot(channels::ChannelMap shown);
  void emitDiagnostic(const std::string& message);
  channels::ChannelMap snapshot(const TrackVideoExportJob& job) const;
  TrackVideoExportJob* find(const std::string& jobId);
  // Whether another job that is not finished writes its output into the folder of this job's output.
  bool sharesOutputFolderWithUnfinishedJob(const TrackVideoExportJob& job) const;
  std::int64_t now() const;

  Options options_;
  TrackVideoExportRequestFiles requestFiles_;
  TrackVideoExportFolderDelivery delivery_;
  QThread thread_;
  QObject* worker_ = nullptr;       // lives on thread_
  QObject* mainContext_ = nullptr;  // lives on the thread that made the manager
  std::unique_ptr<WorkerPool> renders_;

  // Touched on the manager's thread only.
  std::map<std::string, TrackVideoExportJob> jobs_;
  std::vector<std::string> jobOrder_;
  bool draining_ = false;
  bool didRestoreJobs_ = false;
  std::int64_t foregroundInterruptionGeneration_ = 0;
  SnapshotEmitter snapshotEmitter_;
  DiagnosticEmitter diagnosticEmitter_;

  // Locked by themselves: any thread.
  TrackVideoExportCancellationRegistry cancellations_;
  TrackVideoExportPauseCoordinator pauses_;
};

}  // namespace quorvane::exportkit
