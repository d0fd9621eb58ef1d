/*
 * Presents one owned MpvPlayer as the stage's player: calls are handed on to it, and its state is
 * read on demand rather than copied here. The constructors only store how to open the media and
 * initialize() runs that step, so one file and a sequence of files differ only in the stored
 * function. State changes of the player are passed on to the adapter's listeners. The functions at
 * the end choose player options and wrap the creation of adapters.
 */
#include "desktop/features/video/desktop_session_video_player_adapter.h"

#include <algorithm>
#include <cmath>

namespace quorvane::desktop {

DesktopSessionVideoPlayerAdapter::DesktopSessionVideoPlayerAdapter(std::unique_ptr<MpvPlayer> playback, Open open)
    : playback_(std::move(playback)), open_(std::move(open)) {
  // The lambda captures this and the connection names no receiver object, so Qt can't end it by
  // itself when the adapter goes; the stored handle is for that.
  changes_ = QObject::connect(playback_.get(), &MpvPlayer::stateChanged, [this] { notifyListeners(); });
}

DesktopSessionVideoPlayerAdapter::DesktopSessionVideoPlayerAdapter(
    const session_video::SessionVideoFileIdentity& identity, const MpvPlayerCreator& createPlayer)
    : DesktopSessionVideoPlayerAdapter(createPlayer(), [path = identity.path](MpvPlayer& player) {
        // The path is copied into the function because the identity is only borrowed here, while
        // the opening happens later, in initialize().
        return player.open(path);
      }) {}

std::shared_ptr<DesktopSessionVideoPlayerAdapter> DesktopSessionVideoPlayerAdapter::composition(
    const session_video::SessionVideoStageComposition& composition, const MpvPlayerCreator& createPlayer) {
  // The windows of a stage composition begin at the starts of their files and play them whole.
  std::vector<DesktopVideoSequencePart> parts;
  for (const auto& window : composition.windows()) parts.push_back({window.identity.path, {}, std::nullopt});
  return std::make_shared<DesktopSessionVideoPlayerAdapter>(
      createPlayer(), [parts = std::move(parts)](MpvPlayer& player) { return player.openSequence(parts); });
}

// Runs before the members are destroyed, so a stateChanged sent while the player goes down can't
// reach a half-destroyed adapter.
DesktopSessionVideoPlayerAdapter::~DesktopSessionVideoPlayerAdapter() { QObject::disconnect(changes_); }

QCoro::Task<void> DesktopSessionVideoPlayerAdapter::initialize() { return open_(*playback_); }

bool DesktopSessionVideoPlayerAdapter::isCompleted() const {
  const auto& state = playback_->state();
  if (!state.isReady || state.isPlaying) return false;
  // The position test also counts a player standing at its end without the completed flag. An
  // unknown duration of 0 is kept out, since 0 >= 0 would read as finished.
  return state.isCompleted || (state.duration.count() > 0 && state.position >= state.duration);
}

QCoro::Task<void> DesktopSessionVideoPlayerAdapter::play() { return playback_->play(); }
QCoro::Task<void> DesktopSessionVideoPlayerAdapter::pause() { return playback_->pause(); }
QCoro::Task<void> DesktopSessionVideoPlayerAdapter::seekTo(session_video::StageDuration position) {
  return playback_->seek(position);
}
QCoro::Task<void> DesktopSessionVideoPlayerAdapter::setVolume(double volume) {
  // The contract's volume runs from 0 to 1, the player's from 0 to 100: 0.25 becomes 25, and 1.5
  // is clamped to 100.
  return playback_->setVolume(std::clamp(volume, 0.0, 1.0) * 100.0);
}
QCoro::Task<void> DesktopSessionVideoPlayerAdapter::setChannelMix(session_audio::SessionAudioChannelMix mix) {
  return playback_->setChannelMix(mix);
}
QCoro::Task<void> DesktopSessionVideoPlayerAdapter::dispose() { return playback_->dispose(); }
QCoro::Task<void> DesktopSessionVideoPlayerAdapter::setPlaybackSpeed(double speed) {
  return playback_->setRate(speed);
}

std::shared_ptr<session_video::SessionVideoRenderSurface> DesktopSessionVideoPlayerAdapter::renderSurface() {
  // Created on first request, then shared by later callers. It holds a bare pointer to the player,
  // so its player must not be used once the adapter is gone.
  if (!renderSurface_) renderSurface_ = std::make_shared<DesktopSessionVideoRenderSurface>(playback_.get());
  return renderSurface_;
}

LogFields DesktopSessionVideoPlayerAdapter::diagnosticFormatFields() const {
  const auto& state = playback_->state();
  if (!state.isReady || !state.size) return {};
  // Sizes are rounded to whole pixels, while the duration drops the part below a millisecond: 1999
  // microseconds give 1.
  return LogFields{{"widthPx", static_cast<std::int64_t>(std::llround(state.size->width))},
                   {"heightPx", static_cast<std::int64_t>(std::llround(state.size->height))},
                   {"rotationCorrection", std::int64_t{0}},
                   {"durationMs", static_cast<std::int64_t>(state.duration.count() / 1000)},
                   {"renderMode", std::string("libmpv")}};
}

std::unique_ptr<MpvPlayer> desktopStageVideoPlayback() { return std::make_unique<MpvPlayer>(); }

std::unique_ptr<MpvPlayer> desktopCompanionVideoPlayback() {
  MpvPlayerOptions options;
  options.bufferSizeBytes = MpvPlayerOptions::kCompanionBufferBytes;
  options.role = DesktopPlaybackRole::companion;
  return std::make_unique<MpvPlayer>(options);
}

std::unique_ptr<MpvPlayer> desktopAudioVoicePlayback() {
  MpvPlayerOptions options;
  options.role = DesktopPlaybackRole::audio;
  return std::make_unique<MpvPlayer>(options);
}

playback::SessionVideoPlayerFactory desktopSessionVideoPlayerFactory(MpvPlayerCreator createPlayer) {
  return [createPlayer = std::move(createPlayer)](const session_video::SessionVideoFileIdentity& identity) {
    return std::make_shared<DesktopSessionVideoPlayerAdapter>(identity, createPlayer);
  };
}

playback::SessionVideoCompositionPlayerFactory desktopSessionVideoCompositionPlayerFactory(
    MpvPlayerCreator createPlayer) {
  return [createPlayer = std::move(createPlayer)](const session_video::SessionVideoStageComposition& composition) {
    return DesktopSessionVideoPlayerAdapter::composition(composition, createPlayer);
  };
}

}  // namespace quorvane::desktop
