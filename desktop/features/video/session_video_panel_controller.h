#pragma once

// The handle through which a session's video section reaches the session video panel and the stage inside
// it. The panel and the stage attach themselves and detach again; the controller keeps at most one of each,
// owns neither, and forwards every operation to the one attached now (doing nothing without one). What it
// publishes reaches its notifiers through frame-deferred publishers, so listeners that rebuild screens are
// never called in the middle of a frame.

#include <QCoro/QCoroTask>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_stage_demand.h"
#include "core/platform/async/completer.h"
#include "core/platform/values/value_notifier.h"
#include "desktop/features/video/session_video_clip_resolver.h"
#include "desktop/widgets/frame_deferred_publisher.h"

namespace quorvane::desktop {

using session_video::StageDuration;

// The stage as the controller reaches it.
class SessionVideoPanelStage {
 public:
  virtual ~SessionVideoPanelStage() = default;
  virtual QCoro::Task<void> seekTelemetryForAlignment(StageDuration telemetry) = 0;
  virtual QCoro::Task<void> seekTelemetryKeepingPlayback(StageDuration telemetry) = 0;
  virtual QCoro::Task<void> ensureStartedPaused() = 0;
  virtual QCoro::Task<void> release() = 0;
  virtual SharedFuture<void> preserveCurrentFrameOnNextSyncOffsetChange() = 0;
  virtual std::optional<StageDuration> telemetryForFrozenFrame(std::int64_t referenceOffsetMs,
                                                               std::optional<std::int64_t> syncOffsetMs) const = 0;
  virtual QCoro::Task<void> previewVideoOffset(StageDuration telemetry, std::int64_t referenceOffsetMs,
                                               std::optional<std::int64_t> syncOffsetMs) = 0;
  virtual std::optional<StageDuration> playheadFilePosition() const = 0;
  virtual session_video::SessionVideoStageSnapshot currentStageSnapshot() const = 0;
  virtual session_video::SessionVideoPlayheadSnapshot currentPlayheadSnapshot() const = 0;
};

// The panel as the controller reaches it.
class SessionVideoPanelLoader {
 public:
  virtual ~SessionVideoPanelLoader() = default;
  virtual QCoro::Task<void> load() = 0;
  // None: all linked footage.
  virtual QCoro::Task<void> makeAvailableOffline(std::optional<std::set<std::string>> groupIds) = 0;
  // What the panel has to publish when it attaches.
  virtual bool loadingOrFailed() const = 0;
  virtual bool resolved() const = 0;
  virtual std::vector<SessionVideoClip> clips() const = 0;
  virtual SessionVideoResolution resolution() const = 0;
};

class SessionVideoPanelController {
 public:
  SessionVideoPanelController();
  ~SessionVideoPanelController();
  SessionVideoPanelController(const SessionVideoPanelController&) = delete;
  SessionVideoPanelController& operator=(const SessionVideoPanelController&) = delete;

  ValueNotifier<session_video::SessionVideoStageSnapshot>& lifecycle() { return lifecycle_; }
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>& playhead() { return playhead_; }
  ValueNotifier<std::vector<SessionVideoClip>>& resolvedClips() { return resolvedClips_; }
  bool clipsResolved() const { return clipsResolved_; }
  const SessionVideoResolution& resolution() const { return resolution_; }
  bool isDisposed() const { return disposed_; }

  // For the section.
  QCoro::Task<void> reload();
  QCoro::Task<void> seekTelemetry(StageDuration telemetry, bool pause = true);
  QCoro::Task<void> ensureStartedPaused();
  QCoro::Task<void> release();
  SharedFuture<void> preserveCurrentFrameOnNextSyncOffsetChange();
  std::optional<StageDuration> telemetryForFrozenFrame(std::int64_t referenceOffsetMs,
                                                       std::optional<std::int64_t> syncOffsetMs = std::nullopt) const;
  QCoro::Task<void> previewVideoOffset(StageDuration telemetry, std::int64_t referenceOffsetMs,
                                       std::optional<std::int64_t> syncOffsetMs = std::nullopt);
  StageDuration stageFilePosition() const;
  QCoro::Task<void> copyLinkedFootageIntoLibrary(std::set<std::string> groupIds);
  std::optional<LinkedFootageUnavailability> footageUnavailabilityFor(const std::vector<std::string>& linkPaths) const;
  void dispose();

  // For the stage.
  void attach(SessionVideoPanelStage* stage);
  void detach(SessionVideoPanelStage* stage);
  void publish(session_video::SessionVideoStageSnapshot stage, session_video::SessionVideoPlayheadSnapshot playhead);

  // For the panel.
  void attachPanel(SessionVideoPanelLoader* panel);
  void detachPanel(SessionVideoPanelLoader* panel);
  void publishResolvedClips(std::vector<SessionVideoClip> clips, bool resolved,
                            SessionVideoResolution resolution = SessionVideoResolution{});

  SessionVideoPanelStage* attachedStage() const { return stage_; }
  SessionVideoPanelLoader* attachedPanel() const { return panel_; }

 private:
  ValueNotifier<session_video::SessionVideoStageSnapshot> lifecycle_;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot> playhead_;
  ValueNotifier<std::vector<SessionVideoClip>> resolvedClips_;
  bool clipsResolved_ = false;
  SessionVideoResolution resolution_;
  SessionVideoPanelStage* stage_ = nullptr;
  SessionVideoPanelLoader* panel_ = nullptr;
  bool disposed_ = false;
  FrameDeferredPublisher stagePublisher_;
  FrameDeferredPublisher clipsPublisher_;
};

}  // namespace quorvane::desktop
