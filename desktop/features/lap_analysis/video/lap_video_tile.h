#pragma once

// One tile of the lap video band: a header with the lap's colour dot, its title, the tile's playback speed,
// the badge of a lap held on lap time, the lap time and the sound button, and below it the lap's footage in
// a frame of the lap's colour (thicker for the first tile). The picture shows the footage with the play
// button, the no-footage text (with "Add footage" where that can help), the read error with a retry button,
// or nothing while the composition loads. A click on the picture plays or pauses the lap clock. The tile
// holds no state of its own: the band makes a new one whenever what it shows changes.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/features/lap_analysis/presentation/lap_video_targets.h"
#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "core/platform/values/value_notifier.h"
#include "overlay/previews/session_video_overlay_preview.h"

class QPushButton;
class QToolButton;

namespace quorvane::playback {
class SessionPlaybackController;
}  // namespace quorvane::playback

namespace quorvane::desktop {

class LapVideoSide;
class VideoPausedPlayButton;

// "1.00x", "1.12x": the rate with two decimals.
QString lapVideoSpeedLabel(double rate);

// The tile's playback speed, following the side's published rate; nothing without a rate.
class LapVideoSpeed final : public QWidget {
  Q_OBJECT

 public:
  explicit LapVideoSpeed(std::shared_ptr<LapVideoSide> side, QWidget* parent = nullptr);
  ~LapVideoSpeed() override;

  // The label shown now; empty without a rate.
  QString label() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  std::shared_ptr<LapVideoSide> side_;
  ValueNotifier<std::optional<double>>::ListenerId listener_{};
};

// The picture area: its layers fill it; a click anywhere on it calls `onTap`. With the play button, a
// paused clock shows the play button always, a playing one the pause button only while the pointer is over
// the picture.
class LapTilePicture final : public QWidget {
  Q_OBJECT

 public:
  LapTilePicture(playback::SessionPlaybackController* clock, std::function<void()> onTap, bool showPlayButton,
                 QWidget* parent = nullptr);

  bool hovered() const { return hovered_; }
  VideoPausedPlayButton* playButton() const { return playButton_; }
  // Lays a layer over the others, filling the picture.
  void addLayer(QWidget* layer);
  // Called by the tile when a press on the picture became a drag.
  void cancelTap() { pressed_ = false; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void followClock();

  QPointer<playback::SessionPlaybackController> clock_;
  std::function<void()> onTap_;
  VideoPausedPlayButton* playButton_ = nullptr;
  std::vector<QPointer<QWidget>> layers_;
  bool hovered_ = false;
  bool pressed_ = false;
};

// What a tile's overlay shows at a telemetry time of its footage; none draws nothing then.
using LapTileOverlay = std::function<std::optional<video_overlay::SessionVideoOverlayPreviewInputs>(
    std::int64_t telemetryMs, bool isPlaying)>;

struct LapVideoTileInputs {
  std::string id;
  QString title;
  QString lapTime;
  QColor color;
  QString noFootageText;
  // The badge's tooltip; none hides the badge.
  std::optional<QString> notMatchedText;
  bool primary = false;
  bool audible = false;
  bool awaitingComposition = false;
  double aspectRatio = 16.0 / 9.0;
  // How the current and the standby clip are framed, turned and mirrored.
  lap_analysis::LapVideoPicture picture;
  lap_analysis::LapVideoPicture standbyPicture;
  // Makes the camera tiles laid over the footage; none, or a null widget: no camera tiles.
  std::function<QWidget*()> cameraTiles;
  // The overlay over the footage and the telemetry time a file position of the current clip shows; the
  // overlay is drawn only with both.
  LapTileOverlay overlay;
  std::function<std::optional<std::int64_t>(std::int64_t filePositionMs)> telemetryAt;
  std::shared_ptr<LapVideoSide> side;
  playback::SessionPlaybackController* clock = nullptr;
  std::function<void()> onTogglePlayback;
  std::function<void()> onListen;
  std::function<void()> onRetry;
  // None: no "Add footage" on the tile.
  std::function<void()> onAddFootage;
  // A press on the tile that moved far enough to be a drag, with the pointer's global position.
  std::function<void(const QPoint& globalPos)> onDragStart;
};

class LapVideoTile final : public QWidget {
  Q_OBJECT

 public:
  explicit LapVideoTile(LapVideoTileInputs inputs, QWidget* parent = nullptr);
  ~LapVideoTile() override;

  const LapVideoTileInputs& inputs() const { return in_; }
  // Which body the tile shows: "footage", "no-footage", "error" or "awaiting".
  QString body() const { return body_; }
  QRectF frameRect() const;
  double borderWidth() const { return in_.primary ? 2.5 : 1.5; }
  LapTilePicture* picture() const { return picture_; }
  QToolButton* soundButton() const { return sound_; }
  LapVideoSpeed* speed() const { return speed_; }
  // The overlay over the footage while it draws; the camera tiles' layer.
  video_overlay::SessionVideoOverlayPreview* overlay() const { return overlay_; }
  QWidget* cameraTiles() const { return cameraTiles_; }
  // The header's height at the current text scale.
  static double headerHeight();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void buildBody();
  void layoutChildren();
  QRectF bodyRect() const;
  bool watchDrag(QEvent* event);
  // The overlay follows the current player's position and state.
  void followPlayer();

  LapVideoTileInputs in_;
  QString body_;
  QWidget* bodyHost_ = nullptr;
  LapTilePicture* picture_ = nullptr;
  QToolButton* sound_ = nullptr;
  LapVideoSpeed* speed_ = nullptr;
  QWidget* badge_ = nullptr;
  std::optional<QPoint> pressAt_;
  QPointer<video_overlay::SessionVideoOverlayPreview> overlay_;
  QPointer<QWidget> cameraTiles_;
  playback::SessionVideoPlayerAdapterPtr followed_;
  std::optional<playback::SessionVideoPlayerAdapter::ListenerId> followedListener_;
};

}  // namespace quorvane::desktop
