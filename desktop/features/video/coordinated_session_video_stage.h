#pragma once

// The session video panel's stage on screen: a spinner while the clips' files are read, the load error when
// nothing plays, else the footage frame (sized to the footage's turned shape, no taller than the frame
// height) holding, by the stage's state, a retry button, a start button, a spinner while the player opens,
// or the player's picture (framed by the clip's zoom and pan, and framable by a drag while an editor is
// given) with the paused-play button over it; under it, once started, the transport row.
// The space bar plays and pauses it through a DesktopSpacePlayPauseTarget.

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <map>
#include <memory>

#include "desktop/features/video/coordinated_session_video_stage_state.h"

class QVBoxLayout;
class QLabel;
class QTimer;
class QToolButton;

namespace quorvane::desktop {

class DesktopFootageFrameState;
class DesktopVideoSurface;
class MpvPlayer;
class DesktopSpacePlayPauseTarget;
class VideoPausedPlayButton;
class SessionVideoPlaybackControls;
class SessionVideoBackgroundFrame;

class CoordinatedSessionVideoStage final : public QWidget {
  Q_OBJECT

 public:
  // A hide that lasts this long tells the state the stage is off screen; a shorter one (the page moving the
  // stage into its next layout) leaves the player as it is.
  static constexpr std::chrono::milliseconds kHideGrace{400};
  // The room under the frame: the gap and the transport bar.
  static int transportRoom();

  explicit CoordinatedSessionVideoStage(CoordinatedStageConfig config, QWidget* parent = nullptr);
  ~CoordinatedSessionVideoStage() override;

  void setConfig(CoordinatedStageConfig config);
  // The stage is dropped (the panel shows something else, or a new stage): its players and its turn at the
  // foreground player end now, not when the widget is deleted, which a loaded machine or a nested event loop
  // can put off while the next stage waits for that player. Once; the widget still goes by deleteLater.
  void retire();
  CoordinatedSessionVideoStageState& state() { return *state_; }
  const std::shared_ptr<CoordinatedSessionVideoStageState>& sharedState() const { return state_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildFrameContent();
  // Empties the frame of what its content put there (the picture's place and the buttons); its surfaces stay.
  void clearFrameContent();
  void layoutFrame();
  // Puts the picture in the middle of the frame, in the footage's turned shape, framed by the shown framing.
  void placeSurface();
  // Hands the current clip's framing and editor to the background frame.
  void refreshFraming();
  void refreshTransport();
  // Each stage player gets its surface at once, and the player's open waits (at most 2 s) until that surface
  // renders, so the clip's first picture is drawn without moving its video chain onto the surface.
  std::shared_ptr<Completer<void>> prepareSurface(MpvPlayer& player);
  void installPlayerFactories(CoordinatedStageConfig& config);

  std::shared_ptr<CoordinatedSessionVideoStageState> state_;
  bool destroying_ = false;
  bool retired_ = false;
  QVBoxLayout* layout_;
  QPointer<QWidget> frame_;
  QPointer<DesktopVideoSurface> surface_;
  QMetaObject::Connection sizeWatch_;
  QPointer<VideoPausedPlayButton> pausedPlay_;
  QPointer<SessionVideoBackgroundFrame> backgroundFrame_;
  QPointer<SessionVideoPlaybackControls> transport_;
  DesktopFootageFrameState* frameState_;
  DesktopSpacePlayPauseTarget* spaceTarget_;
  std::int64_t surfaceEpoch_ = -1;
  QString shownContent_;
  std::uint64_t playheadListener_ = 0;
  std::uint64_t sizeListener_ = 0;
  std::map<MpvPlayer*, QPointer<DesktopVideoSurface>> surfaces_;
  QTimer* hideGrace_;
  // libmpv's own words for the last failure of a stage player, shown under the retry button while the
  // recording that player opened is on the stage.
  QString lastPlayerError_;
  std::optional<std::string> lastPlayerErrorGroup_;
};

}  // namespace quorvane::desktop
