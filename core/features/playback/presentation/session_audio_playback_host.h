#pragma once

// A stage as its followers see it: the session audio binding and the companion decoders listen to its
// lifecycle and playhead and take over the stage player's own sound. The stage coordinator implements it.

#include <QCoro/QCoroTask>

#include <optional>

#include "core/features/session_audio/domain/session_audio_channel_mix.h"
#include "core/features/session_video/domain/session_video_decoder_budget.h"
#include "core/features/session_video/domain/session_video_stage_demand.h"
#include "core/platform/values/value_notifier.h"

namespace quorvane::playback {

class SessionVideoCompanionDecoders;

class SessionAudioPlaybackHost {
 public:
  virtual ~SessionAudioPlaybackHost() = default;

  virtual ValueNotifier<session_video::SessionVideoStageSnapshot>& lifecycle() = 0;
  // Its entry key is absent when nothing is mapped on stage.
  virtual ValueNotifier<session_video::SessionVideoPlayheadSnapshot>& playhead() = 0;
  virtual SessionVideoCompanionDecoders* companions() = 0;
  // When true every audio track is heard at level 0.
  virtual bool monitoringMuted() const = 0;
  virtual double playbackRate() const = 0;
  virtual std::optional<session_video::SessionVideoDecoderRequest> stageDecoderRequest() const = 0;
  // While enabled the stage player's own sound takes the level and mix set below; otherwise it plays at
  // full level with the channels as recorded.
  virtual QCoro::Task<void> setExternalAudioEnabled(bool enabled) = 0;
  virtual QCoro::Task<void> setStageAudioVolume(double volume) = 0;
  virtual QCoro::Task<void> setStageAudioChannelMix(session_audio::SessionAudioChannelMix mix) = 0;
};

}  // namespace quorvane::playback
