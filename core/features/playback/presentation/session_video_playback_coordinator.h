#pragma once

// The one stage player of a session video view. Screens hand it demands (activate) and follow two
// notifiers, lifecycle (stage snapshots) and playhead. It reconciles the newest demand into a player: it
// keeps a player that already serves the wanted file, otherwise takes the old one down, waits for the
// application-wide foreground video lease, creates a player through its factory, opens it, seeks, sets
// volume, channel mix and play state, and publishes ready. Every wait may be overtaken by a newer demand;
// the step is then abandoned and the newest demand reconciled, so at most one player exists and the last
// demand wins. Demands are counted by generation, installed players by epoch.
//
// Everything runs on the main loop; the public operations only record intent and kick the loop, which
// does the player work one pass at a time in the order close, suspension release, runtime-error
// retirement, preview seek, demand reconciliation. Await close() before dispose() and before destroying.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/features/playback/presentation/session_audio_playback_host.h"
#include "core/features/playback/presentation/session_video_companion_decoders.h"
#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "core/platform/async/completer.h"
#include "core/platform/logging/log_value.h"
#include "core/platform/media/video_media_resource_arbiter.h"
#include "core/platform/time/clock.h"

namespace quorvane::playback {

// The coordinator's hooks into its surroundings.
struct SessionVideoStageHooks {
  // Runs the given work once the UI's current frame is done (the desktop passes runAfterFrame, which
  // schedules a frame when none is pending). None: the work runs at once.
  std::function<void(std::function<void()>)> frameBarrier{};
  std::shared_ptr<Clock> clock{};  // none: the installed clock
  // Receives every stage event with its fields. None: "Session video stage <event>" at debug level in the
  // log scope "session_video_stage".
  std::function<void(const std::string& event, const LogFields& fields)> diagnosticSink{};
};

class SessionVideoPlaybackCoordinator final : public SessionAudioPlaybackHost {
 public:
  using Demand = session_video::SessionVideoStageDemand;
  using StageSnapshot = session_video::SessionVideoStageSnapshot;
  using PlayheadSnapshot = session_video::SessionVideoPlayheadSnapshot;
  using Phase = session_video::SessionVideoStagePhase;
  using Category = session_video::SessionVideoFailureCategory;
  using Result = session_video::SessionVideoActivationResult;
  using Token = session_video::SessionVideoSuspensionToken;
  using CompanionSnapshots = SessionVideoCompanionSnapshots;

  static constexpr std::chrono::milliseconds kPlayheadInterval{100};
  static constexpr std::chrono::milliseconds kPreviewSettleLimit{1000};
  static constexpr std::chrono::milliseconds kPreviewArrival{100};

  using Hooks = SessionVideoStageHooks;

  // Attaches the companions (which may be null: no camera tiles) to this stage. The arbiter is the
  // application's one foreground arbiter and must outlive the coordinator.
  SessionVideoPlaybackCoordinator(std::shared_ptr<SessionVideoCompanionDecoders> companions,
                                  SessionVideoPlayerFactory playerFactory,
                                  SessionVideoCompositionPlayerFactory compositionPlayerFactory,
                                  VideoMediaResourceArbiter& arbiter, Hooks hooks = {});
  ~SessionVideoPlaybackCoordinator() override;
  SessionVideoPlaybackCoordinator(const SessionVideoPlaybackCoordinator&) = delete;
  SessionVideoPlaybackCoordinator& operator=(const SessionVideoPlaybackCoordinator&) = delete;

  // Completes ready when this demand is served, superseded when a newer demand or a suspension replaced it
  // first, error when it failed (the stage snapshot carries why), closed at once when closing or closed.
  SharedFuture<Result> activate(Demand demand);

  // Re-activations of the newest demand; nothing without one or while closing.
  QCoro::Task<void> play();
  QCoro::Task<void> pause();
  QCoro::Task<void> seekTelemetry(StageDuration telemetry);

  // Releases the player and the lease while the view is hidden; the token's demand resumes where it was.
  // None when closing or with nothing to keep. Throws std::logic_error while a suspension is in progress.
  SharedFuture<std::optional<Token>> suspend();
  // Shows the frame at a file position without moving the session playhead; completes when it ran or was
  // dropped.
  SharedFuture<void> previewSeekFilePosition(StageDuration position);

  // Idempotent: every call gives the same future.
  SharedFuture<void> close();
  // Throws std::logic_error unless close has finished.
  void dispose();

  ValueNotifier<StageSnapshot>& lifecycle() override { return lifecycle_; }
  ValueNotifier<PlayheadSnapshot>& playhead() override { return playhead_; }
  ValueNotifier<CompanionSnapshots>& compositedTiles() { return compositedTiles_; }
  SessionVideoCompanionDecoders* companions() override { return companions_.get(); }
  std::int64_t demandGeneration() const { return demandGeneration_; }
  std::int64_t playerEpoch() const { return playerEpoch_; }
  const session_video::SessionVideoStageComposition* servedComposition() const { return servedComposition_.get(); }
  bool activeFileCompleted() const { return player_ && player_->isCompleted(); }

  bool monitoringMuted() const override { return !demand_ || demand_->monitoringMuted; }
  double playbackRate() const override { return 1.0; }
  std::optional<session_video::SessionVideoDecoderRequest> stageDecoderRequest() const override;
  QCoro::Task<void> setExternalAudioEnabled(bool enabled) override;
  QCoro::Task<void> setStageAudioVolume(double volume) override;
  QCoro::Task<void> setStageAudioChannelMix(session_audio::SessionAudioChannelMix mix) override;

 private:
  struct Suspension {
    Token token;
    Completer<std::optional<Token>> done;
  };
  struct PreviewSeek {
    StageDuration position{0};
    std::int64_t generation = 0;
    std::int64_t epoch = 0;
    SessionVideoPlayerAdapterPtr player;
    Completer<void> done;
  };
  struct PreviewBookmark {
    std::int64_t generation = 0;
    std::int64_t epoch = 0;
  };
  struct PreviewSettle {
    std::int64_t epoch = 0;
    std::optional<StageDuration> target;
    std::optional<std::int64_t> deadlineMicros;
  };

  QCoro::Task<void> transport(bool playing);
  void kick();
  QCoro::Task<void> runLoop();
  QCoro::Task<void> reconcileLatestDemand();
  QCoro::Task<void> initializeLatest(Demand demand, session_video::SessionVideoFileTarget target, std::int64_t g);
  QCoro::Task<void> applyDemandToExisting(Demand demand, session_video::SessionVideoFileTarget target, std::int64_t g);
  QCoro::Task<bool> runPlayerCommand(SessionVideoPlayerAdapterPtr player, QCoro::Task<void> command, std::int64_t g,
                                     bool allowStale = false);
  QCoro::Task<bool> disposeCurrentPlayer();
  QCoro::Task<bool> releaseCurrentPlayerForIdle();
  QCoro::Task<void> pauseBeforeRelease();
  QCoro::Task<bool> acquireLease();
  QCoro::Task<void> applyStageMix();
  QCoro::Task<void> waitForFrame();
  QCoro::Task<void> finishClose();
  QCoro::Task<void> finishSuspensionRelease();
  QCoro::Task<void> retireRuntimeFailedPlayer();
  QCoro::Task<void> runPreviewSeek();

  std::optional<session_video::SessionVideoFileTarget> resolveTarget(const Demand& demand);
  bool serves(const Demand& demand, const session_video::SessionVideoFileTarget& target) const;
  bool needsReplacement(const Demand& demand, const session_video::SessionVideoFileTarget& target) const;
  // The newest demand and its target when the current player can go on serving it.
  std::optional<std::pair<Demand, session_video::SessionVideoFileTarget>> stillServable();
  // After a wait on the way to replacing the player: true when the step is over, because the stage is
  // closing or the player can serve the newest demand after all (it was then given it).
  QCoro::Task<bool> endedWithoutReplacement();
  void ensureReservation();
  void releaseLease();
  void cancelReservation();
  void failGeneration(std::int64_t g, Category category);
  void completeGeneration(std::int64_t g, Result result);
  void completePending(Result result);
  void signalIntentChanged();
  void cancelPreviewSeek();
  bool bookmarkIsCurrent() const;
  void settleDemand(const Demand& demand);
  // What the coordinator knows about a player's volume, mix, play state, end and errors: nothing yet.
  void resetPlayerMarks();
  void clearPlayerState();
  void handlePlayerTick();
  void advanceFromCompletedChapter(SessionVideoPlayerAdapterPtr player, std::int64_t epoch);
  // `landing`: where a seek the player has answered but not yet reported sends it, published as its position.
  void publishPlayhead(bool forced, std::optional<StageDuration> landing = std::nullopt);
  void publish(Phase phase, bool isPlaying, std::shared_ptr<session_video::SessionVideoRenderSurface> surface,
               std::optional<std::string> sourceKey, std::optional<Category> category = std::nullopt,
               bool withRole = true);
  void publishWithoutDemand(Phase phase);
  void logEvent(const std::string& event, const Demand* demand = nullptr, std::optional<Category> category = std::nullopt,
                LogFields extra = {});
  double wantedVolume() const { return externalAudioEnabled_ ? stageVolume_ : 1.0; }
  session_audio::SessionAudioChannelMix wantedMix() const {
    return externalAudioEnabled_ ? stageMix_ : session_audio::SessionAudioChannelMix::identity();
  }
  std::int64_t nowMicros() const { return clock_->nowMicros(); }

  std::shared_ptr<SessionVideoCompanionDecoders> companions_;
  SessionVideoPlayerFactory playerFactory_;
  SessionVideoCompositionPlayerFactory compositionPlayerFactory_;
  VideoMediaResourceArbiter& arbiter_;
  std::function<void(std::function<void()>)> frameBarrier_;
  std::shared_ptr<Clock> clock_;
  std::function<void(const std::string&, const LogFields&)> diagnosticSink_;

  ValueNotifier<StageSnapshot> lifecycle_{};
  ValueNotifier<PlayheadSnapshot> playhead_{};
  ValueNotifier<CompanionSnapshots> compositedTiles_{};
  std::int64_t demandGeneration_ = 0;
  std::int64_t playerEpoch_ = 0;

  std::optional<Demand> demand_;
  std::optional<Demand> appliedDemand_;
  std::map<std::int64_t, Completer<Result>> pendingActivations_;
  std::optional<Completer<int>> initializeRace_;

  SessionVideoPlayerAdapterPtr player_;
  std::optional<SessionVideoPlayerAdapter::ListenerId> playerListener_;
  std::optional<session_video::SessionVideoFileIdentity> servedIdentity_;
  std::shared_ptr<const session_video::SessionVideoStageComposition> servedComposition_;
  std::optional<session_video::SessionVideoMappingEntryKey> servedEntryKey_;
  bool playerBroken_ = false;
  std::optional<bool> appliedPlayWhenReady_;
  std::optional<std::int64_t> completedEpoch_;
  std::optional<std::int64_t> runtimeErrorEpoch_;
  std::optional<std::int64_t> runtimeErrorGeneration_;

  bool externalAudioEnabled_ = false;
  double stageVolume_ = 0.0;
  bool volumeApplied_ = false;
  session_audio::SessionAudioChannelMix stageMix_ = session_audio::SessionAudioChannelMix::identity();
  std::optional<session_audio::SessionAudioChannelMix> appliedMix_;

  std::optional<Suspension> suspension_;
  std::optional<PreviewSeek> pendingPreview_;
  std::optional<PreviewBookmark> previewBookmark_;
  std::optional<std::int64_t> suppressedPlayheadEpoch_;
  std::optional<PreviewSettle> previewSettle_;

  std::shared_ptr<ForegroundMediaReservation> reservation_;
  std::shared_ptr<ForegroundVideoLease> lease_;

  bool dirty_ = false;
  bool loopRunning_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool disposed_ = false;
  std::optional<Completer<void>> closeCompleter_;
  std::optional<std::int64_t> lastPlayheadPublishedAt_;
};

}  // namespace quorvane::playback
