#pragma once

// The one player of an opened medium (a file, or a composition played as one sequence), as the stage and
// its companions drive it. A different medium needs a new adapter. The desktop implementation wraps the
// media player; tests use a scripted fake.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/features/session_audio/domain/session_audio_channel_mix.h"
#include "core/features/session_video/domain/session_video_mapping_plan.h"
#include "core/features/session_video/domain/session_video_stage_demand.h"
#include "core/platform/logging/log_value.h"
#include "core/platform/values/value_notifier.h"

namespace quorvane::playback {

using session_video::StageDuration;

class SessionVideoPlayerAdapter {
 public:
  using ListenerId = std::uint64_t;

  virtual ~SessionVideoPlayerAdapter() = default;

  // Opens the media, once, right after creation. Completes normally when the player is ready and also when
  // opening ended without readiness (the player then reports hasError or stays not initialized); fails
  // only when opening failed outright.
  virtual QCoro::Task<void> initialize() = 0;

  virtual bool isInitialized() const = 0;
  virtual bool isPlaying() const = 0;
  // Ready and not playing, and either the player reported the end of its media or a positive duration
  // has been reached.
  virtual bool isCompleted() const = 0;
  virtual bool hasError() const = 0;
  virtual StageDuration position() const = 0;
  virtual StageDuration duration() const = 0;  // zero until known

  virtual QCoro::Task<void> play() = 0;
  virtual QCoro::Task<void> pause() = 0;
  virtual QCoro::Task<void> seekTo(StageDuration position) = 0;
  // The player's own sound level, clamped into 0..1.
  virtual QCoro::Task<void> setVolume(double volume) = 0;
  // May fail when the player refuses the mix.
  virtual QCoro::Task<void> setChannelMix(session_audio::SessionAudioChannelMix mix) = 0;
  // May fail; the player then still holds its resources.
  virtual QCoro::Task<void> dispose() = 0;

  // The same surface for the adapter's whole life.
  virtual std::shared_ptr<session_video::SessionVideoRenderSurface> renderSurface() = 0;
  // The opened media (pixel size, rotation, duration, render mode); empty until ready.
  virtual LogFields diagnosticFormatFields() const = 0;

  // The listener runs on every change of position, duration, readiness, play state, completion or error.
  ListenerId addListener(std::function<void()> listener) { return changes_.addListener(std::move(listener)); }
  void removeListener(ListenerId id) { changes_.removeListener(id); }

 protected:
  void notifyListeners() { changes_.set(changes_.value() + 1); }

 private:
  ValueNotifier<std::uint64_t> changes_{0};
};

// A player whose speed can change (companion players).
class SessionVideoPlayerRate {
 public:
  virtual ~SessionVideoPlayerRate() = default;
  virtual QCoro::Task<void> setPlaybackSpeed(double speed) = 0;
};

using SessionVideoPlayerAdapterPtr = std::shared_ptr<SessionVideoPlayerAdapter>;
using SessionVideoPlayerFactory =
    std::function<SessionVideoPlayerAdapterPtr(const session_video::SessionVideoFileIdentity& identity)>;
using SessionVideoCompositionPlayerFactory =
    std::function<SessionVideoPlayerAdapterPtr(const session_video::SessionVideoStageComposition& composition)>;

}  // namespace quorvane::playback
