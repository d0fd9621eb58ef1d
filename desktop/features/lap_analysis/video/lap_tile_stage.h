#pragma once

// The playback host of one recorded lap's tile in the lap video band. It follows whichever player the tile's
// side currently uses and republishes that player's state as a stage snapshot and a playhead, so that the
// tile's companion decoders (the extra camera tiles over the lap) and, while the tile is the heard one, the
// session audio binding can follow it. It applies the tile's volume and channel mix, and lends the binding a
// revocable seat. It never plays, pauses or seeks: the side drives the player. Main loop only.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/lap_analysis/presentation/lap_video_targets.h"
#include "core/features/playback/presentation/session_audio_playback_host.h"
#include "core/features/playback/presentation/session_video_companion_decoders.h"
#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}
namespace quorvane::session_audio {
class SessionAudioPlaybackBinding;
}  // namespace quorvane::session_audio

namespace quorvane::desktop {

class LapTileStage final : public playback::SessionAudioPlaybackHost,
                           public std::enable_shared_from_this<LapTileStage> {
 public:
  // From a file position to the telemetry time it shows, both in whole ms.
  using TelemetryAt = std::function<std::int64_t(std::int64_t filePositionMs)>;
  static constexpr std::chrono::milliseconds kCompanionSeekInterval{200};

  // The companions ask `decoderFacts` how many decoders they may open; the band hands every stage a share
  // of one budget.
  static std::shared_ptr<LapTileStage> create(std::string role, playback::SessionVideoPlayerFactory companionPlayers,
                                              playback::SessionVideoDecoderFactsSource decoderFacts,
                                              std::shared_ptr<Clock> clock = nullptr);
  ~LapTileStage() override;
  LapTileStage(const LapTileStage&) = delete;
  LapTileStage& operator=(const LapTileStage&) = delete;

  const std::string& role() const { return role_; }
  void attachPlayer(playback::SessionVideoPlayerAdapterPtr player);
  void showClip(lap_analysis::LapVideoClip clip, TelemetryAt telemetryAt);
  void cutTo(playback::SessionVideoPlayerAdapterPtr player, lap_analysis::LapVideoClip clip, TelemetryAt telemetryAt);
  void aim(std::int64_t telemetryMs);
  void setRate(double rate);
  void setOpenFailed(bool failed);
  bool openFailed() const { return openFailed_; }
  const std::optional<lap_analysis::LapVideoClip>& clip() const { return clip_; }
  const playback::SessionVideoPlayerAdapterPtr& player() const { return player_; }
  bool muted() const { return muted_; }
  bool closed() const { return closed_; }
  bool hasAudioBinding() const { return binding_ != nullptr; }

  // Makes the tile the heard one (binding the session's audio when a runtime is given) or silences it.
  QCoro::Task<void> setAudible(bool audible, std::shared_ptr<session_audio::SessionAudioRuntime> runtime,
                               SessionRecordingSummary session);
  // Once; a failure of the binding's or the companions' close reaches the caller after everything was
  // disposed.
  QCoro::Task<void> close();

  // ---- the host that the companions and the audio binding follow
  ValueNotifier<session_video::SessionVideoStageSnapshot>& lifecycle() override { return lifecycle_; }
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>& playhead() override { return playhead_; }
  playback::SessionVideoCompanionDecoders* companions() override { return companions_.get(); }
  // The same decoders for the camera tiles that show their pictures.
  const std::shared_ptr<playback::SessionVideoCompanionDecoders>& companionDecoders() const { return companions_; }
  bool monitoringMuted() const override { return muted_; }
  double playbackRate() const override { return playbackRate_; }
  std::optional<session_video::SessionVideoDecoderRequest> stageDecoderRequest() const override;
  QCoro::Task<void> setExternalAudioEnabled(bool enabled) override;
  QCoro::Task<void> setStageAudioVolume(double volume) override;
  QCoro::Task<void> setStageAudioChannelMix(session_audio::SessionAudioChannelMix mix) override;

 private:
  class Seat;
  explicit LapTileStage(std::string role);

  void publish();
  QCoro::Task<void> applySound();
  void retireSeat();

  std::string role_;
  std::shared_ptr<playback::SessionVideoCompanionDecoders> companions_;
  ValueNotifier<session_video::SessionVideoStageSnapshot> lifecycle_;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot> playhead_;
  playback::SessionVideoPlayerAdapterPtr player_;
  std::optional<playback::SessionVideoPlayerAdapter::ListenerId> playerListener_;
  std::int64_t playerEpoch_ = 0;
  std::optional<lap_analysis::LapVideoClip> clip_;
  TelemetryAt telemetryAt_;
  std::optional<std::int64_t> aim_;
  bool openFailed_ = false;
  double playbackRate_ = 1.0;
  bool closed_ = false;
  std::shared_ptr<session_audio::SessionAudioPlaybackBinding> binding_;
  std::shared_ptr<Seat> seat_;
  bool muted_ = true;
  bool externalAudioEnabled_ = false;
  double stageAudioVolume_ = 0.0;
  session_audio::SessionAudioChannelMix stageAudioChannelMix_ = session_audio::SessionAudioChannelMix::identity();
  std::optional<double> appliedVolume_;
  std::optional<session_audio::SessionAudioChannelMix> appliedChannelMix_;
};

}  // namespace quorvane::desktop
