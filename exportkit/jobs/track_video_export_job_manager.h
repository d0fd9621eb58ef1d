#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/channels/channel_value.h"
#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {

// What this machine's export engine can do, as the "videoExportCapabilities" map: never in the background,
// H.265 when FFmpeg has an HEVC encoder, the fast H.264 path only with more than one hardware encoder
// (never claimed while they are not counted).
channels::ChannelMap trackVideoExportCapabilities();

// The host's export jobs: persisted, worked off one at a time, each change sent as a snapshot map. The
// operations returning tasks run in the manager's turn, one at a time, and resume their callers on the main
// thread; requestPause and requestCancellation may be called from any thread at once, so that a render
// under way sees them.
class TrackVideoExportJobManager {
 public:
  // Both run on the main thread.
  using SnapshotEmitter = std::function<void(channels::ChannelMap snapshot)>;
  using DiagnosticEmitter = std::function<void(channels::ChannelMap diagnostic)>;

  virtual ~TrackVideoExportJobManager() = default;

  virtual channels::ChannelMap capabilities() const = 0;
  // Replaces the emitters, restores the persisted jobs once and drops finished ones past retention. Both empty:
  // the host lets go (at quit), and nothing is announced.
  virtual QCoro::Task<void> configure(SnapshotEmitter snapshots, DiagnosticEmitter diagnostics) = 0;
  // Validates and persists a new job and answers its snapshot; throws TrackVideoExportFailure.
  virtual QCoro::Task<channels::ChannelMap> enqueue(channels::ChannelMap arguments) = 0;
  // Every job's snapshot, in queue order.
  virtual QCoro::Task<channels::ChannelList> list() = 0;
  // The output path of the latest finished completed job, limited to jobs whose output file is named
  // `fileName` when one is given; none when there is no such job.
  virtual QCoro::Task<std::optional<std::string>> lastCompletedOutputPath(std::optional<std::string> fileName) = 0;
  virtual bool requestCancellation(const std::string& jobId) = 0;
  virtual void requestPause(const std::string& jobId) = 0;
  // The job's snapshot after the change, none when no job has the id.
  virtual QCoro::Task<std::optional<channels::ChannelMap>> pause(std::string jobId, std::string reason) = 0;
  virtual QCoro::Task<std::optional<channels::ChannelMap>> resume(std::string jobId) = 0;
  virtual QCoro::Task<std::optional<channels::ChannelMap>> cancel(std::string jobId) = 0;
  // Removes a job that is not running.
  virtual QCoro::Task<void> clear(std::string jobId) = 0;
  // At the host's start: the jobs that were under way when it stopped (paused as "interrupted" by the
  // restore) carry on from their first missing chunk, in their old order. Answers how many carried on.
  virtual QCoro::Task<int> resumeInterruptedJobs() = 0;
};

// The manager of a build without the export engine: holds no jobs and refuses every enqueue with
// "video-export-failed", so nothing waits for a job that would never run. The request is still read
// first, so a request that could never render is refused with its own message.
class UnavailableTrackVideoExportJobManager final : public TrackVideoExportJobManager {
 public:
  static constexpr const char* kMessage = "Video export rendering is not available in this build yet.";

  channels::ChannelMap capabilities() const override { return trackVideoExportCapabilities(); }
  QCoro::Task<void> configure(SnapshotEmitter, DiagnosticEmitter) override { co_return; }
  QCoro::Task<channels::ChannelMap> enqueue(channels::ChannelMap) override;
  QCoro::Task<channels::ChannelList> list() override { co_return channels::ChannelList{}; }
  QCoro::Task<std::optional<std::string>> lastCompletedOutputPath(std::optional<std::string>) override {
    co_return std::nullopt;
  }
  bool requestCancellation(const std::string&) override { return false; }
  void requestPause(const std::string&) override {}
  QCoro::Task<std::optional<channels::ChannelMap>> pause(std::string, std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<channels::ChannelMap>> resume(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<channels::ChannelMap>> cancel(std::string) override { co_return std::nullopt; }
  QCoro::Task<void> clear(std::string) override { co_return; }
  QCoro::Task<int> resumeInterruptedJobs() override { co_return 0; }
};

}  // namespace quorvane::exportkit
