/*
 * Lets a test publish stage states to whatever listens to the two notifiers, with no player or
 * decoder behind them. The lifecycle and playhead are separate, so moving the playhead doesn't
 * touch the phase, and going idle doesn't reset the playhead. Requests to change the stage's audio
 * finish at once and leave no trace.
 */
#pragma once

// A stage the test drives by hand (its phase, play state, playhead and rate), for the followers of a stage:
// companion decoders and audio bindings.

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "core/features/playback/presentation/session_audio_playback_host.h"
#include "tests/support/fake_player_adapter.h"

namespace quorvane::testing {

class HandStage final : public playback::SessionAudioPlaybackHost {
 public:
  ValueNotifier<session_video::SessionVideoStageSnapshot>& lifecycle() override { return lifecycle_; }
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot>& playhead() override { return playhead_; }
  playback::SessionVideoCompanionDecoders* companions() override { return nullptr; }
  bool monitoringMuted() const override { return false; }
  double playbackRate() const override { return rate; }
  std::optional<session_video::SessionVideoDecoderRequest> stageDecoderRequest() const override { return stageRequest; }
  QCoro::Task<void> setExternalAudioEnabled(bool) override { co_return; }
  QCoro::Task<void> setStageAudioVolume(double) override { co_return; }
  QCoro::Task<void> setStageAudioChannelMix(session_audio::SessionAudioChannelMix) override { co_return; }

  // Builds a fresh snapshot each time but hands out the same surface, so toggling play or pause
  // never looks like a change of surface.
  void ready(bool playing) {
    session_video::SessionVideoStageSnapshot snapshot;
    snapshot.phase = session_video::SessionVideoStagePhase::ready;
    snapshot.renderSurface = surface_;
    snapshot.isPlaying = playing;
    lifecycle_.set(snapshot);
  }
  // A default snapshot carries neither the surface nor the play state set by ready().
  void idle() { lifecycle_.set(session_video::SessionVideoStageSnapshot{}); }
  void at(session_video::StageDuration telemetry) {
    session_video::SessionVideoPlayheadSnapshot playhead;
    playhead.telemetry = telemetry;
    playhead_.set(playhead);
  }

  // A plain field, so changing it notifies nobody; followers see the new rate when they next ask
  // for it.
  double rate = 1.0;
  std::optional<session_video::SessionVideoDecoderRequest> stageRequest;

 private:
  ValueNotifier<session_video::SessionVideoStageSnapshot> lifecycle_;
  ValueNotifier<session_video::SessionVideoPlayheadSnapshot> playhead_;
  std::shared_ptr<FakeRenderSurface> surface_ = std::make_shared<FakeRenderSurface>();
};

}  // namespace quorvane::testing
