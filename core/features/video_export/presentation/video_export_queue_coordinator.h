#pragma once

// The application's one queue of overlay-video exports. Entries run strictly one after another: preparation
// (overlay timeline, chase-map frames, audio) through the preparer, then the native encode through the export
// service, followed to its end. Active entries are written to "video_export_queue.json" after every change of
// phase and restored at the next start, where running encodes are re-attached, lost ones rendered again and
// stale ownerless native jobs reaped. Everything outside sees the queue as display jobs: one job snapshot per
// export, the entry's id standing for its native job. Main loop only; one coordinator per run, built by start-up.

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/features/video_export/presentation/default_video_export_preparer.h"
#include "core/features/video_export/presentation/video_export_queue_record.h"
#include "core/features/video_export/presentation/video_export_request_builder.h"
#include "core/platform/async/broadcast.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_video {
class SessionVideoExportService;
class FileVideoExportQueueStore;
class ChaseFrameStore;
class SessionStorageExportActivityLoader;
}  // namespace quorvane::session_video

namespace quorvane::session_media {
class SessionVideoCleanupExportGuard;
}

namespace quorvane::video_export {

// Rebuilds a queued export's full request from its descriptor; none (after a warning) when it no longer can.
class VideoExportRequestHydrator {
 public:
  virtual ~VideoExportRequestHydrator() = default;
  virtual QCoro::Task<std::optional<VideoExportPrepareRequest>> hydrate(VideoExportRequestDescriptor descriptor) = 0;
};

// The queue gave up waiting for a native job; `code()` is the entry's error code.
class VideoExportQueueError : public std::runtime_error {
 public:
  VideoExportQueueError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

enum class VideoExportQueuePhase { queued, generatingMap, encoding, completed, failed, cancelled };

std::string_view nameOf(VideoExportQueuePhase phase);
constexpr bool isActive(VideoExportQueuePhase phase) {
  return phase == VideoExportQueuePhase::queued || phase == VideoExportQueuePhase::generatingMap ||
         phase == VideoExportQueuePhase::encoding;
}

// One export of the queue; a change replaces the entry with a new value.
struct VideoExportQueueEntry {
  std::string entryId;
  VideoExportRequestDescriptor descriptor;
  // Only the entry enqueued while nothing else was active keeps its request in memory.
  std::shared_ptr<const VideoExportPrepareRequest> request;
  VideoExportQueuePhase phase = VideoExportQueuePhase::queued;
  std::optional<session_video::SessionVideoExportProgress> progress;
  std::optional<std::string> nativeJobId;
  std::optional<session_video::SessionVideoExport> exportFile;
  std::optional<std::string> errorMessage;
  std::optional<std::string> errorCode;

  bool isActive() const { return video_export::isActive(phase); }
  // The persisted form: only meaningful for active entries.
  VideoExportQueueRecord record() const;
};

class VideoExportQueueCoordinator : public QObject, public std::enable_shared_from_this<VideoExportQueueCoordinator> {
  Q_OBJECT

 public:
  using DisplayJobs = std::vector<session_video::SessionVideoExportJobSnapshot>;

  static constexpr std::chrono::milliseconds kNativeSeedWait{5000};
  static constexpr std::chrono::milliseconds kNativeJobFirstSightLimit{30'000};
  static constexpr std::chrono::seconds kOrphanNativeJobAge{86'400};
  static constexpr double kMapPassWeight = 0.2;

  struct Collaborators {
    std::shared_ptr<VideoExportPreparer> preparer;
    std::shared_ptr<VideoExportRequestHydrator> hydrator;
    std::shared_ptr<session_video::SessionVideoExportService> service;
    std::shared_ptr<session_video::FileVideoExportQueueStore> store;
    std::shared_ptr<session_media::SessionVideoCleanupExportGuard> cleanupGuard;  // may be null
    std::shared_ptr<session_video::ChaseFrameStore> chaseFrames;                  // may be null
    std::shared_ptr<Clock> clock;                                                  // null: the installed clock
  };

  // Subscribes to the service's job lists, starts the restore and the one-time reaping of stale ownerless
  // native jobs, and registers the sessions of active entries with the chase-frame store.
  static std::shared_ptr<VideoExportQueueCoordinator> create(Collaborators collaborators);
  ~VideoExportQueueCoordinator() override;

  // The id of the entry that now stands for the request (an active entry of the same target, an adopted native
  // job, a failed entry when a session cleanup holds its session), or "" after dispose.
  std::string enqueue(VideoExportPrepareRequest request);
  QCoro::Task<void> cancel(std::string entryId);
  QCoro::Task<void> cancelByDisplayJobId(std::string displayJobId);
  QCoro::Task<void> pause();
  QCoro::Task<void> resume();
  // Removes a terminal entry; active entries stay.
  void clear(const std::string& entryId);
  QCoro::Task<void> clearByDisplayJobId(std::string displayJobId);

  std::vector<VideoExportQueueEntry> entries() const { return entries_; }
  bool hasActiveWork() const;
  bool isPaused() const { return paused_; }
  QCoro::Task<void> whenRestored() const { return restored_.future().wait(); }
  // Completes once every save asked for so far has been written.
  QCoro::Task<void> whenPersisted() const { return persist_.whenIdle(); }
  std::set<std::string> activeSessionIds() const;

  DisplayJobs displayJobs() const;
  // The current display jobs at once, then every published list, until dispose.
  [[nodiscard]] Broadcast<DisplayJobs>::Subscription watchDisplayJobs(std::function<void(const DisplayJobs&)> listener);
  // Called after every change of an entry or of the queue's hold.
  void addObserver(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

  void dispose();
  bool isDisposed() const { return disposed_; }

 signals:
  // The display jobs changed (the same moments `watchDisplayJobs` hears of); not after dispose.
  void displayJobsChanged();

 private:
  explicit VideoExportQueueCoordinator(Collaborators collaborators);
  void start();

  std::string nextEntryId();
  VideoExportQueueEntry* find(const std::string& entryId);
  const VideoExportQueueEntry* entryForDisplayJobId(const std::string& id) const;
  void replace(const std::string& entryId, const std::function<void(VideoExportQueueEntry&)>& change);
  void requeue(const std::string& entryId);
  void notify();
  void emitDisplay();
  void schedulePersist();
  void refusedAfterDispose(std::string_view operation) const;
  bool unpause(std::string_view message = "Export queue resumed");
  void releasePauseIfIdle();
  void applyTerminal(const std::string& entryId, const session_video::SessionVideoExportJobSnapshot& snapshot);
  void failEntry(const std::string& entryId, const std::exception_ptr& failure, const char* logMessage);
  void notePrepareProgress(const std::string& entryId, const session_video::SessionVideoExportProgress& progress);
  void onNativeJobs(const DisplayJobs& jobs);
  session_video::SessionVideoExportJobSnapshot displaySnapshotFor(const VideoExportQueueEntry& entry) const;
  std::optional<session_video::SessionVideoExportProgress> unifiedProgress(
      const std::string& entryId, const std::optional<session_video::SessionVideoExportProgress>& progress) const;
  const session_video::SessionVideoExportJobSnapshot* nativeJob(const std::string& jobId) const;

  QCoro::Task<void> drive();
  QCoro::Task<void> process(std::string entryId);
  QCoro::Task<void> processFresh(std::string entryId);
  QCoro::Task<std::optional<session_video::SessionVideoExportJobSnapshot>> awaitNativeTerminal(std::string entryId,
                                                                                               std::string jobId);
  QCoro::Task<void> reattachToNativeJob(std::string entryId);
  QCoro::Task<DisplayJobs> nativeSeedOrListing();
  QCoro::Task<void> rehydrate();
  QCoro::Task<void> reapOrphanNativeJobsAfterStartup();
  QCoro::Task<bool> resumeNextPausedNativeJob();
  QCoro::Task<void> releaseIdleChaseFrames();

  Collaborators c_;
  std::shared_ptr<Clock> clock_;
  std::vector<VideoExportQueueEntry> entries_;
  bool paused_ = false;
  bool driving_ = false;
  bool restoring_ = true;
  bool disposed_ = false;
  std::set<std::string> cancelRequested_;
  std::set<std::string> mapPass_;
  DisplayJobs latestNative_;
  bool seeded_ = false;
  Completer<void> seed_;
  Completer<void> restored_;
  SerialQueue persist_;
  // The records (compact JSON texts) of the save queued on `persist_` that has not started yet; empty when
  // none waits.
  std::shared_ptr<std::optional<std::vector<std::string>>> waitingSave_ =
      std::make_shared<std::optional<std::vector<std::string>>>();
  // The descriptor texts of the active entries by entry id: an entry's descriptor never changes, so each
  // save writes it from here instead of encoding it again.
  std::map<std::string, std::shared_ptr<const std::string>> descriptorTexts_;
  Broadcast<DisplayJobs> display_;
  QMetaObject::Connection jobsConnection_;
  std::vector<std::function<void()>> observers_;
};

// The job actions of the background-tasks page over the run's one queue. The members are virtual so that a
// page's view model can be driven by a scripted stand-in.
class VideoExportJobActions {
 public:
  using DisplayJobs = VideoExportQueueCoordinator::DisplayJobs;

  explicit VideoExportJobActions(std::shared_ptr<VideoExportQueueCoordinator> queue) : queue_(std::move(queue)) {}
  virtual ~VideoExportJobActions() = default;

  // The queue's current display jobs at once, then every list it publishes.
  [[nodiscard]] virtual Broadcast<DisplayJobs>::Subscription watchJobs(std::function<void(const DisplayJobs&)> listener);
  // The queue's display jobs as they stand now.
  virtual DisplayJobs currentJobs() const;
  // Gives no snapshot: the caller keeps its own optimistic state.
  virtual QCoro::Task<std::optional<session_video::SessionVideoExportJobSnapshot>> cancel(std::string displayJobId);
  virtual QCoro::Task<void> pauseAll();
  virtual QCoro::Task<void> resumeAll();

 protected:
  // For stand-ins that answer without a queue.
  VideoExportJobActions() = default;

 private:
  std::shared_ptr<VideoExportQueueCoordinator> queue_;
};

// Which sessions the queue and the host's export jobs still use: the queue's display jobs, the session ids of
// the strictly read queue file, and the service's job listing, answered within 5 s.
std::shared_ptr<session_video::SessionStorageExportActivityLoader> videoExportQueueActivity(
    std::shared_ptr<VideoExportQueueCoordinator> queue, std::shared_ptr<session_video::FileVideoExportQueueStore> store,
    std::shared_ptr<session_video::SessionVideoExportService> service);

}  // namespace quorvane::video_export
