/*
 * Presents one lap tile's video player as a stage that session audio can follow. Player, clip, aim
 * and open state are stored by their setters, and publish derives two notifiers from them: the
 * lifecycle snapshot and the playhead. Sound takes a separate path: the audio setters store volume
 * and mix, and applySound sends the player what it has not yet taken. setAudible starts an audio
 * binding, which reaches the stage through a Seat, and closes it again when the tile falls silent.
 * After close the stage publishes nothing more and takes no new player.
 */
#include "desktop/features/lap_analysis/video/lap_tile_stage.h"

#include <algorithm>
#include <cmath>

#include "core/features/session_audio/presentation/session_audio_playback_binding.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

using session_video::SessionVideoPlayheadSnapshot;
using session_video::SessionVideoStagePhase;
using session_video::SessionVideoStageSnapshot;

namespace lap_tile_stage {
constexpr const char* kScope = "desktop.lap_analysis.video";
}  // namespace lap_tile_stage

// The stage as one session audio binding sees it; once retired, a binding still holding it changes nothing.
class LapTileStage::Seat final : public playback::SessionAudioPlaybackHost {
 public:
  // The coroutines lock the weak pointer, which keeps the stage alive across their suspension. The
  // plain getters use the reference and so need a living stage; setAudible provides for that
  // through hostLifetime.
  explicit Seat(std::weak_ptr<LapTileStage> stage, LapTileStage& host) : stage_(std::move(stage)), host_(host) {}

  void retire() { retired_ = true; }
  bool retired() const { return retired_; }

  ValueNotifier<SessionVideoStageSnapshot>& lifecycle() override { return host_.lifecycle_; }
  ValueNotifier<SessionVideoPlayheadSnapshot>& playhead() override { return host_.playhead_; }
  playback::SessionVideoCompanionDecoders* companions() override {
    // After retirement the binding finds no companions here and reads the stage as muted, so while
    // closing it cannot bring sound back.
    return retired_ ? nullptr : host_.companions_.get();
  }
  bool monitoringMuted() const override { return retired_ || host_.muted_; }
  double playbackRate() const override { return host_.playbackRate_; }
  std::optional<session_video::SessionVideoDecoderRequest> stageDecoderRequest() const override {
    return host_.stageDecoderRequest();
  }
  QCoro::Task<void> setExternalAudioEnabled(bool enabled) override {
    if (retired_) co_return;
    auto stage = stage_.lock();
    if (stage) co_await stage->setExternalAudioEnabled(enabled);
  }
  QCoro::Task<void> setStageAudioVolume(double volume) override {
    if (retired_) co_return;
    auto stage = stage_.lock();
    if (stage) co_await stage->setStageAudioVolume(volume);
  }
  QCoro::Task<void> setStageAudioChannelMix(session_audio::SessionAudioChannelMix mix) override {
    if (retired_) co_return;
    auto stage = stage_.lock();
    if (stage) co_await stage->setStageAudioChannelMix(mix);
  }

 private:
  std::weak_ptr<LapTileStage> stage_;
  LapTileStage& host_;
  bool retired_ = false;
};

LapTileStage::LapTileStage(std::string role) : role_(std::move(role)) {}

std::shared_ptr<LapTileStage> LapTileStage::create(std::string role,
                                                   playback::SessionVideoPlayerFactory companionPlayers,
                                                   playback::SessionVideoDecoderFactsSource decoderFacts,
                                                   std::shared_ptr<Clock> clock) {
  // The shared pointer exists before anything else runs, because weak_from_this and
  // shared_from_this work only on an object that one already owns.
  std::shared_ptr<LapTileStage> stage(new LapTileStage(std::move(role)));
  stage->companions_ = std::make_shared<playback::SessionVideoCompanionDecoders>(
      std::move(decoderFacts), std::move(companionPlayers), kCompanionSeekInterval, std::move(clock));
  stage->companions_->attach(*stage);
  return stage;
}

LapTileStage::~LapTileStage() {
  if (player_ && playerListener_) player_->removeListener(*playerListener_);
}

// A null player is allowed and takes the stage back to idle. The new epoch makes publish send a
// lifecycle snapshot even when phase and playing state are unchanged, and the applied volume and
// mix are forgotten because the new player has taken neither.
void LapTileStage::attachPlayer(playback::SessionVideoPlayerAdapterPtr player) {
  if (closed_ || player == player_) return;
  if (player_ && playerListener_) player_->removeListener(*playerListener_);
  playerListener_.reset();
  player_ = std::move(player);
  ++playerEpoch_;
  appliedVolume_.reset();
  appliedChannelMix_.reset();
  if (player_) {
    std::weak_ptr<LapTileStage> weak = weak_from_this();
    // The listener holds the stage weakly: a strong pointer would tie stage and player into a
    // cycle that keeps both alive.
    playerListener_ = player_->addListener([weak] {
      if (auto stage = weak.lock()) stage->publish();
    });
  }
  publish();
  auto applying = applySound();
  (void)applying;
}

void LapTileStage::showClip(lap_analysis::LapVideoClip clip, TelemetryAt telemetryAt) {
  if (closed_) return;
  clip_ = std::move(clip);
  telemetryAt_ = std::move(telemetryAt);
  publish();
}

// Clip and mapping are stored before the player changes, so listeners never see the new player
// with the old clip. attachPlayer returns early for the player already attached, hence the
// separate publish.
void LapTileStage::cutTo(playback::SessionVideoPlayerAdapterPtr player, lap_analysis::LapVideoClip clip,
                         TelemetryAt telemetryAt) {
  if (closed_) return;
  clip_ = std::move(clip);
  telemetryAt_ = std::move(telemetryAt);
  if (player == player_) {
    publish();
  } else {
    attachPlayer(std::move(player));
  }
}

// An aim is the telemetry time to show while the stage is not playing; during playback the
// player's position decides, so a new aim is dropped.
void LapTileStage::aim(std::int64_t telemetryMs) {
  if (closed_ || aim_ == telemetryMs) return;
  if (lifecycle_.value().isPlaying) return;
  aim_ = telemetryMs;
  publish();
}

void LapTileStage::setRate(double rate) {
  if (closed_ || rate == playbackRate_) return;
  playbackRate_ = rate;
  publish();
}

void LapTileStage::setOpenFailed(bool failed) {
  if (closed_ || failed == openFailed_) return;
  openFailed_ = failed;
  publish();
}

std::optional<session_video::SessionVideoDecoderRequest> LapTileStage::stageDecoderRequest() const {
  if (!player_) return std::nullopt;
  session_video::SessionVideoDecoderRequest request;
  request.key = "stage";
  const auto durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(player_->duration()).count();
  // A duration below one millisecond counts as unknown and leaves the request's field unset.
  if (durationMs >= 1) request.durationMs = durationMs;
  request.decodesVideo = true;
  return request;
}

// Runs after each change of state and on each call from the player's listener, so it compares
// before it sends: the lifecycle goes out only when phase, playing state, epoch or source differs.
// A player without a clip, or one whose opening failed, counts as initializing.
void LapTileStage::publish() {
  if (closed_) return;
  const bool ready = player_ && clip_ && !openFailed_;
  const auto phase = ready ? SessionVideoStagePhase::ready
                           : (player_ ? SessionVideoStagePhase::initializing : SessionVideoStagePhase::idle);
  const bool applied = ready && player_->isInitialized() && player_->isPlaying();
  const auto& published = lifecycle_.value();
  const std::optional<std::string> sourceKey = clip_ ? std::optional<std::string>(clip_->groupId) : std::nullopt;
  if (phase != published.phase) {
    AppLog::of(lap_tile_stage::kScope)
        .debug(std::string("Lap tile stage ") + (ready ? "ready" : "not ready") + ".",
               {{"role", role_},
                {"phase", session_video::sessionVideoStagePhaseName(phase)},
                {"clip", clip_ ? LogValue(clip_->groupId) : LogValue()}});
  }
  if (phase != published.phase || applied != published.isPlaying || playerEpoch_ != published.playerEpoch ||
      sourceKey != published.sourceKey) {
    SessionVideoStageSnapshot snapshot;
    snapshot.phase = phase;
    snapshot.playerEpoch = playerEpoch_;
    snapshot.isPlaying = applied;
    snapshot.sourceKey = sourceKey;
    if (ready) snapshot.renderSurface = player_->renderSurface();
    lifecycle_.set(std::move(snapshot));
  }
  if (!player_ || !clip_ || !telemetryAt_) return;
  const auto positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(player_->position()).count();
  // Playing at file position 12000 gives telemetryAt_(12000); not playing with an aim of 95000
  // gives 95000, wherever the player stands.
  const std::int64_t telemetryMs = (applied || !aim_) ? telemetryAt_(positionMs) : *aim_;
  const session_video::SessionVideoMappingEntryKey key{clip_->groupId, clip_->chapterIndex};
  const auto& current = playhead_.value();
  // While not playing, an unchanged time and clip are not sent again; while playing, every call
  // updates the playhead.
  if (!applied && current.telemetry == std::chrono::milliseconds(telemetryMs) && current.entryKey == key) return;
  SessionVideoPlayheadSnapshot next;
  next.telemetry = std::chrono::milliseconds(telemetryMs);
  next.filePosition = player_->position();
  next.fileDuration = player_->duration();
  next.entryKey = key;
  playhead_.set(std::move(next));
}

// The applied volume and mix are remembered only once the player took them, so a call that failed is sent
// again at the next application.
QCoro::Task<void> LapTileStage::applySound() {
  if (!player_ || closed_) co_return;
  auto self = shared_from_this();
  // player_ can be replaced during the awaits below, so the calls go to this copy, and a result is
  // remembered only if it is still the attached player.
  auto player = player_;
  // Muting wins. Otherwise the player runs at full volume until external audio is enabled, and
  // from then on at the volume the binding set.
  const double volume = muted_ ? 0.0 : (externalAudioEnabled_ ? stageAudioVolume_ : 1.0);
  const auto mix = externalAudioEnabled_ ? stageAudioChannelMix_ : session_audio::SessionAudioChannelMix::identity();
  if (appliedVolume_ != volume) {
    auto setting = settle(player->setVolume(volume));
    const auto outcome = co_await std::move(setting);
    if (outcome.failed()) {
      AppLog::of(lap_tile_stage::kScope).debug("Lap tile volume not applied.", {{"role", role_}});
    } else if (player_ == player) {
      appliedVolume_ = volume;
    }
  }
  // A muted player needs no mix, and becoming audible runs this method again. The other two checks
  // catch a close or a new player during the await.
  if (muted_ || closed_ || player_ != player) co_return;
  if (appliedChannelMix_ != mix) {
    auto mixing = settle(player->setChannelMix(mix));
    const auto outcome = co_await std::move(mixing);
    if (outcome.failed()) {
      AppLog::of(lap_tile_stage::kScope).debug("Lap tile channel mix not applied.", {{"role", role_}});
    } else if (player_ == player) {
      appliedChannelMix_ = mix;
    }
  }
}

QCoro::Task<void> LapTileStage::setExternalAudioEnabled(bool enabled) {
  if (enabled == externalAudioEnabled_) co_return;
  externalAudioEnabled_ = enabled;
  if (closed_) co_return;
  auto self = shared_from_this();
  co_await applySound();
}

QCoro::Task<void> LapTileStage::setStageAudioVolume(double volume) {
  // NaN and infinity become silence, while 1.4 becomes 1.0.
  const double clamped = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
  if (clamped == stageAudioVolume_) co_return;
  stageAudioVolume_ = clamped;
  if (closed_) co_return;
  auto self = shared_from_this();
  co_await applySound();
}

QCoro::Task<void> LapTileStage::setStageAudioChannelMix(session_audio::SessionAudioChannelMix mix) {
  if (mix == stageAudioChannelMix_) co_return;
  stageAudioChannelMix_ = mix;
  if (closed_) co_return;
  auto self = shared_from_this();
  co_await applySound();
}

QCoro::Task<void> LapTileStage::setAudible(bool audible,
                                           std::shared_ptr<session_audio::SessionAudioRuntime> runtime,
                                           SessionRecordingSummary session) {
  if (closed_ || audible == !muted_) co_return;
  auto self = shared_from_this();
  muted_ = !audible;
  AppLog::of(lap_tile_stage::kScope)
      .debug(audible ? "Lap tile is the one heard." : "Lap tile silenced.",
             {{"role", role_}, {"mix", audible && runtime != nullptr}});
  if (audible) {
    co_await applySound();
    // The stage may have been closed, silenced or given a binding during the await, so all of that
    // is checked again.
    if (runtime && !closed_ && !binding_ && !muted_) {
      seat_ = std::make_shared<Seat>(weak_from_this(), *this);
      // The binding closes on its own when this stage closes and still calls its seat (and the companions'
      // ledger) while it does: both stay until then.
      session_audio::SessionAudioPlaybackBindingOptions options;
      options.hostLifetime = std::make_shared<std::pair<std::shared_ptr<Seat>, std::shared_ptr<LapTileStage>>>(
          seat_, shared_from_this());
      binding_ = session_audio::SessionAudioPlaybackBinding::start(*seat_, *runtime, std::move(session), std::move(options));
    }
    co_return;
  }
  // Taking the binding out of the member before the awaits lets a later call start a new one while
  // this one is still closing.
  auto binding = std::move(binding_);
  binding_.reset();
  // retireSeat drops the stage's own pointer; this copy keeps the seat alive until the binding,
  // which still calls it, has closed.
  auto seat = seat_;
  retireSeat();
  // The player is silenced first, so the silence does not wait for the binding to close.
  co_await applySound();
  if (binding) {
    auto closing = settle(binding->close());
    const auto outcome = co_await std::move(closing);
    if (outcome.failed()) {
      AppLog::of(lap_tile_stage::kScope).debug("Lap tile audio binding close failed.", {{"role", role_}});
    }
  }
}

// Puts the sound settings back to their defaults, so that the old binding's volume and mix do not
// carry over to the next one. The companions are silenced without waiting, and only if there was a
// seat.
void LapTileStage::retireSeat() {
  const bool hadSeat = seat_ != nullptr;
  if (seat_) seat_->retire();
  seat_.reset();
  externalAudioEnabled_ = false;
  stageAudioVolume_ = 0.0;
  stageAudioChannelMix_ = session_audio::SessionAudioChannelMix::identity();
  if (hadSeat && !closed_ && companions_) {
    auto silencing = settle(companions_->silenceAll());
    (void)silencing;
  }
}

// Each step runs even if an earlier one failed; the first failure is kept and rethrown at the end.
// A second call returns at once, without waiting for the first.
QCoro::Task<void> LapTileStage::close() {
  if (closed_) co_return;
  auto self = shared_from_this();
  auto binding = std::move(binding_);
  binding_.reset();
  auto seat = seat_;
  retireSeat();
  SessionVideoStageSnapshot closing;
  closing.phase = SessionVideoStagePhase::closing;
  closing.playerEpoch = playerEpoch_;
  lifecycle_.set(closing);
  // Set after the closing snapshot and before the first await: from here on publish and the
  // setters do nothing, even if they are called while the binding closes.
  closed_ = true;
  if (player_ && playerListener_) player_->removeListener(*playerListener_);
  playerListener_.reset();
  player_.reset();
  std::exception_ptr failure;
  if (binding) {
    auto unbinding = settle(binding->close());
    auto outcome = co_await std::move(unbinding);
    if (outcome.failed()) failure = outcome.error;
  }
  auto closingCompanions = settle(companions_->close());
  auto outcome = co_await std::move(closingCompanions);
  if (outcome.failed() && !failure) failure = outcome.error;
  auto disposing = settleNow([this] { companions_->dispose(); });
  if (disposing.failed() && !failure) failure = disposing.error;
  // The notifiers go last, because the closing binding can still reach them through its seat.
  lifecycle_.dispose();
  playhead_.dispose();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quorvane::desktop
