#pragma once

// The stage's player contract over one MpvPlayer, the factories the desktop hands to the stage coordinator,
// its companion decoders and the session audio voices, and the companion policy (a smaller demuxer buffer).

#include <functional>
#include <memory>

#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "desktop/features/video/mpv_player.h"

namespace quorvane::desktop {

// The video of one player as the screen draws it; it does not own the player.
class DesktopSessionVideoRenderSurface final : public session_video::SessionVideoRenderSurface {
 public:
  explicit DesktopSessionVideoRenderSurface(MpvPlayer* playback) : playback_(playback) {}
  MpvPlayer* playback() const { return playback_; }
  // The native video size; absent until known.
  std::optional<DesktopPixelSize> rawSize() const { return playback_->state().size; }

 private:
  MpvPlayer* playback_;
};

using MpvPlayerCreator = std::function<std::unique_ptr<MpvPlayer>()>;

class DesktopSessionVideoPlayerAdapter final : public playback::SessionVideoPlayerAdapter,
                                               public playback::SessionVideoPlayerRate {
 public:
  using Open = std::function<QCoro::Task<void>(MpvPlayer&)>;

  // One file, on a player from `createPlayer`.
  DesktopSessionVideoPlayerAdapter(const session_video::SessionVideoFileIdentity& identity,
                                   const MpvPlayerCreator& createPlayer);
  // A composition's windows played whole, one after another, on a stage player.
  static std::shared_ptr<DesktopSessionVideoPlayerAdapter> composition(
      const session_video::SessionVideoStageComposition& composition, const MpvPlayerCreator& createPlayer);

  DesktopSessionVideoPlayerAdapter(std::unique_ptr<MpvPlayer> playback, Open open);
  ~DesktopSessionVideoPlayerAdapter() override;

  QCoro::Task<void> initialize() override;
  bool isInitialized() const override { return playback_->state().isReady; }
  bool isPlaying() const override { return playback_->state().isPlaying; }
  bool isCompleted() const override;
  bool hasError() const override { return playback_->state().hasError; }
  session_video::StageDuration position() const override { return playback_->state().position; }
  session_video::StageDuration duration() const override { return playback_->state().duration; }
  QCoro::Task<void> play() override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> seekTo(session_video::StageDuration position) override;
  QCoro::Task<void> setVolume(double volume) override;
  QCoro::Task<void> setChannelMix(session_audio::SessionAudioChannelMix mix) override;
  QCoro::Task<void> dispose() override;
  std::shared_ptr<session_video::SessionVideoRenderSurface> renderSurface() override;
  LogFields diagnosticFormatFields() const override;
  QCoro::Task<void> setPlaybackSpeed(double speed) override;

  MpvPlayer& playback() { return *playback_; }

 private:
  std::unique_ptr<MpvPlayer> playback_;
  Open open_;
  std::shared_ptr<DesktopSessionVideoRenderSurface> renderSurface_;
  QMetaObject::Connection changes_;
};

// A stage player: 32 MiB of demuxer buffer.
std::unique_ptr<MpvPlayer> desktopStageVideoPlayback();
// A companion player behind a camera tile: 8 MiB of demuxer buffer.
std::unique_ptr<MpvPlayer> desktopCompanionVideoPlayback();
// An audio-only voice of the session audio runtime.
std::unique_ptr<MpvPlayer> desktopAudioVoicePlayback();

playback::SessionVideoPlayerFactory desktopSessionVideoPlayerFactory(MpvPlayerCreator createPlayer);
playback::SessionVideoCompositionPlayerFactory desktopSessionVideoCompositionPlayerFactory(
    MpvPlayerCreator createPlayer = desktopStageVideoPlayback);

}  // namespace quorvane::desktop
