#pragma once

// The working half of the session video panel's stage: it owns one stage coordinator and its companion
// decoders, picks the recording to serve from the resolved clips, reads its chapters' file identities, builds
// the timeline plan (and, for two or more chapters, a composition that plays them as one video), hands the
// coordinator the resulting demand, keeps the camera tiles' companion demands in step with the tile slots,
// and follows the coordinator's lifecycle and playhead (chapter on show, failures, fallback to chapter
// files, held previews). The widget (coordinated_session_video_stage.h) draws it.
//
// Held by shared pointer: every asynchronous step holds the state, and drops its result when a newer
// resolution started or the state was disposed.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/playback/presentation/session_video_companion_decoders.h"
#include "core/features/playback/presentation/session_video_playback_coordinator.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_recording_timeline.h"
#include "desktop/features/session_video/session_video_camera_tile_layer.h"
#include "desktop/features/video/desktop_camera_tile_demands.h"
#include "desktop/features/video/session_video_panel_controller.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::desktop {

class MpvPlayer;

struct SessionVideoClipTransform {
  bool mirror = false;
  int quarterTurns = 0;
  bool operator==(const SessionVideoClipTransform&) const = default;
};

// How a clip shows framed on the stage: its zoom and pan inside the picture's box and, while the driver may
// frame it there (the manage tab's background recording), the editor that lets a drag pan it.
struct SessionVideoStageFraming {
  overlay_layouts::CameraTileFraming framing;
  std::optional<SessionVideoTileFramingEditor> editor;
};

// What the panel gives its stage on every rebuild.
struct CoordinatedStageConfig {
  SessionRecordingSummary summary{};
  // All playable clips, timeline order, never empty. A new list object means other clips.
  std::shared_ptr<const std::vector<SessionVideoClip>> clips{};
  playback::SessionVideoPlayerFactory playerFactory{};                 // none: libmpv stage players
  playback::SessionVideoCompositionPlayerFactory compositionPlayerFactory{};
  playback::SessionVideoPlayerFactory companionPlayerFactory{};        // none: libmpv companion players
  // The libmpv players the stage widget draws (when the factories above are none); none: the stage's own.
  std::function<std::unique_ptr<MpvPlayer>()> stagePlayerCreator{};
  SessionVideoIdentityResolver identityResolver{};                    // none: the file's identity on disk
  std::int64_t referenceOffsetMs = 0;
  std::int64_t savedReferenceOffsetMs = 0;
  std::optional<std::int64_t> referenceStartMs{};
  std::int64_t phoneClockLagMs = 0;
  std::optional<session_video::SessionVideoAlignment> alignment{};
  std::optional<std::string> stageGroupId{};
  std::optional<std::int64_t> previewSyncOffsetMs{};
  // A moment sought while paused that the recording on stage does not film shows as such (no picture, the
  // notice) rather than as the recording's nearest frame.
  bool showsUncoveredTime = false;
  double frameAspectRatio = 16.0 / 9.0;
  std::function<void(double)> onFrameAspectRatio{};
  double frameHeight = 420;
  std::vector<std::string> cameraTileGroupIds{};
  CameraTileSyncOffsets cameraTileSyncOffsets{};
  std::function<std::optional<SessionVideoClipTransform>(const SessionVideoClip&)> clipTransformFor{};
  std::function<std::optional<SessionVideoStageFraming>(const SessionVideoClip&)> clipFramingFor{};
  SessionVideoPanelController* controller = nullptr;
  // The application's foreground arbiter when none is given.
  VideoMediaResourceArbiter* arbiter = nullptr;
  playback::SessionVideoStageHooks hooks{};  // frame barrier none: runAfterFrame
  std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime{};
};

class CoordinatedSessionVideoStageState final : public QObject,
                                               public SessionVideoPanelStage,
                                               public std::enable_shared_from_this<CoordinatedSessionVideoStageState> {
  Q_OBJECT

 public:
  using Phase = session_video::SessionVideoStagePhase;

  static std::shared_ptr<CoordinatedSessionVideoStageState> create(CoordinatedStageConfig config);
  ~CoordinatedSessionVideoStageState() override;

  void update(CoordinatedStageConfig config);
  // Stops following the coordinator and closes it (in the background).
  void dispose();
  bool isAttached() const { return started_ && !disposed_; }

  const CoordinatedStageConfig& config() const { return config_; }
  playback::SessionVideoPlaybackCoordinator& coordinator() { return *coordinator_; }
  const std::shared_ptr<playback::SessionVideoCompanionDecoders>& companions() const { return companions_; }
  std::string sourceKey() const;

  bool resolving() const { return resolving_; }
  bool failed() const { return failed_; }
  bool activated() const { return activated_; }
  bool shown() const { return shown_; }
  bool closed() const { return closed_; }
  bool playWhenReady() const { return playWhenReady_; }
  std::size_t chapterIndex() const { return chapterIndex_; }
  std::optional<std::size_t> failedChapterIndex() const { return failedChapterIndex_; }
  const std::vector<SessionVideoClip>& servedClips() const { return clips_; }
  // The recording (clip group) on the stage; none before the first is resolved.
  const std::optional<std::string>& servedGroupId() const { return servedGroupId_; }
  const std::vector<session_video::SessionVideoTimelineEntry>& entries() const { return entries_; }
  const std::optional<session_video::SessionVideoRecordingTimeline>& timeline() const { return timeline_; }
  const std::optional<session_video::SessionVideoSourcePlan>& sourcePlan() const { return sourcePlan_; }
  bool hasComposition() const { return composition_ != nullptr; }
  bool playsInstalledComposition() const;
  const std::set<std::string>& chapterFileGroups() const { return chapterFileGroups_; }
  std::optional<SessionVideoClip> currentClip() const;
  SessionVideoClipTransform currentTransform() const;
  // The current clip's framing from `clipFramingFor`; (0, 0, 1) and no editor without one.
  SessionVideoStageFraming currentFraming() const;
  // The telemetry time last sought while paused, until playback or the transport moves the stage.
  const std::optional<StageDuration>& soughtTelemetry() const { return soughtTelemetry_; }
  // With `showsUncoveredTime`: the time sought when the recording on stage does not film it; else none.
  std::optional<StageDuration> uncoveredTelemetry() const;

  // Transport and screen actions.
  QCoro::Task<void> play();
  QCoro::Task<void> pause();
  QCoro::Task<void> playFromKeyboard();
  bool isPlayingOrAboutTo() const;
  QCoro::Task<void> activate(std::size_t chapter, bool fromSessionStart = false, bool playWhenReady = true);
  void seekChapterPosition(const session_video::SessionVideoMappingEntryKey& key, StageDuration filePosition);
  void seekFilePosition(StageDuration filePosition);
  // The surroundings show or hide the stage.
  void setShown(bool shown);
  void releaseAutoStartHold() { autoStartHeld_ = false; }
  void noteFrameShape(double aspectRatio, bool measured);

  // SessionVideoPanelStage
  QCoro::Task<void> seekTelemetryForAlignment(StageDuration telemetry) override;
  QCoro::Task<void> seekTelemetryKeepingPlayback(StageDuration telemetry) override;
  QCoro::Task<void> ensureStartedPaused() override;
  QCoro::Task<void> release() override;
  SharedFuture<void> preserveCurrentFrameOnNextSyncOffsetChange() override;
  std::optional<StageDuration> telemetryForFrozenFrame(std::int64_t referenceOffsetMs,
                                                       std::optional<std::int64_t> syncOffsetMs) const override;
  QCoro::Task<void> previewVideoOffset(StageDuration telemetry, std::int64_t referenceOffsetMs,
                                       std::optional<std::int64_t> syncOffsetMs) override;
  std::optional<StageDuration> playheadFilePosition() const override;
  session_video::SessionVideoStageSnapshot currentStageSnapshot() const override;
  session_video::SessionVideoPlayheadSnapshot currentPlayheadSnapshot() const override;

 signals:
  // The stage should be drawn again.
  void changed();

 private:
  struct HeldPreview {
    StageDuration telemetry{0};
    std::int64_t generation = 0;
    std::int64_t referenceOffsetMs = 0;
    std::optional<std::int64_t> syncOffsetMs{};
  };

  explicit CoordinatedSessionVideoStageState(CoordinatedStageConfig config);
  void start();

  QCoro::Task<void> resolveEntries(bool preserveTelemetry, bool keepCurrentFrame);
  QCoro::Task<void> installSourcePlan(bool activate, bool preserveCurrentPosition);
  QCoro::Task<void> installKeepingHold(std::optional<Completer<void>> hold);
  std::vector<session_video::SessionVideoTimelineEntry> mappingEntries(std::optional<std::int64_t> syncOffsetMs) const;
  std::shared_ptr<const session_video::SessionVideoTimelineMappingPlan> mappingForAlignment(
      std::int64_t referenceOffsetMs, std::optional<std::int64_t> syncOffsetMs) const;
  session_video::SessionVideoMappingPlanPtr asServed(
      std::shared_ptr<const session_video::SessionVideoTimelineMappingPlan> plan) const;
  session_video::SessionVideoMappingPlanPtr currentPlan() const;
  session_video::SessionVideoFileIdentity servedIdentity() const;
  StageDuration openingTelemetryFor(const session_video::SessionVideoTimelineEntry& entry) const;
  QCoro::Task<void> maybeAutoStartPaused(std::int64_t generation);
  QCoro::Task<void> syncCompanionDemand();
  QCoro::Task<void> refreshAudioMappings();
  QCoro::Task<void> seekHeldPreview();
  void fallBackToChapterFiles(const session_video::SessionVideoStageSnapshot& snapshot);
  void noteCompositionLength();
  void handleLifecycle();
  void handlePlayhead();
  void setStateForTick(const std::function<void()>& mutation);
  void rebuild();
  void clearServed();
  void publishToController();
  void forgetSoughtTelemetry();
  bool atRecordingEnd() const;
  QCoro::Task<void> close();

  CoordinatedStageConfig config_;
  std::shared_ptr<playback::SessionVideoCompanionDecoders> companions_;
  std::unique_ptr<playback::SessionVideoPlaybackCoordinator> coordinator_;
  std::shared_ptr<DesktopCameraTileFrames> tileFrames_ = std::make_shared<DesktopCameraTileFrames>();
  std::optional<std::uint64_t> lifecycleListener_;
  std::optional<std::uint64_t> playheadListener_;

  std::int64_t companionGeneration_ = 0;
  std::optional<std::string> companionKey_;
  std::vector<SessionVideoClip> clips_;
  std::optional<std::string> servedGroupId_;
  std::vector<session_video::SessionVideoTimelineEntry> entries_;
  std::optional<session_video::SessionVideoRecordingTimeline> timeline_;
  std::shared_ptr<const session_video::SessionVideoStageComposition> composition_;
  std::set<std::string> chapterFileGroups_;
  bool compositionReady_ = false;
  std::shared_ptr<const session_video::SessionVideoTimelineMappingPlan> mappingPlan_;
  std::optional<session_video::SessionVideoSourcePlan> sourcePlan_;
  std::size_t chapterIndex_ = 0;
  std::int64_t resolveGeneration_ = 0;
  bool resolving_ = true;
  bool failed_ = false;
  bool activated_ = false;
  bool playWhenReady_ = false;
  bool shown_ = true;
  bool closed_ = false;
  bool started_ = false;
  bool disposed_ = false;
  std::optional<HeldPreview> heldPreview_;
  std::optional<StageDuration> soughtTelemetry_;
  std::int64_t autoStartGeneration_ = -1;
  bool autoStartHeld_ = false;
  std::optional<std::size_t> failedChapterIndex_;
  std::optional<std::int64_t> reportedFailureGeneration_;
  std::optional<std::int64_t> fallenBackGeneration_;
  std::optional<Completer<void>> frameHold_;
  std::optional<SharedFuture<std::optional<session_video::SessionVideoSuspensionToken>>> suspension_;
};

}  // namespace quorvane::desktop
