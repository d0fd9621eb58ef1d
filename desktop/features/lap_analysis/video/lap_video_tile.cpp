/*
 * Builds and paints one lap's tile: a header with dot, title, speed, lap time and sound button
 * over a framed black body. The constructor picks the body once from the state of the side, so a
 * change of footage, failure or sound needs a new tile. Three things stay live: the speed label
 * follows the side's rate, the play button follows the playback clock, and the overlay follows the
 * player's position. LapTilePicture stacks the video, camera and overlay layers and turns a click
 * into the playback toggle. The tile watches the same mouse events and reports a drag once the
 * pointer has moved far enough.
 */
#include "desktop/features/lap_analysis/video/lap_video_tile.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <memory>

#include "core/features/playback/presentation/session_playback_controller.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/lap_analysis/video/lap_video_side.h"
#include "desktop/features/video/desktop_session_video_player_adapter.h"
#include "desktop/features/video/desktop_video_surface.h"
#include "desktop/features/video/video_paused_play_button.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_video_tile {

QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont monoFont(double size) { return desktopTheme().fontOfSize(size, 400, QStringLiteral("JetBrainsMono")); }

QFont titleFont() {
  QFont font = desktopTheme().fontOfSize(11, 700);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  return font;
}

// The loudspeaker, with waves when `on`, else crossed out.
QIcon volumeIcon(bool on, const QColor& color, int size) {
  return desktopPaintedIcon(size, [on, color, size](QPainter& p) {
    // All points are fractions of the side length, so the drawing scales: at 14 px, 0.52 * s is
    // 7.28.
    const double s = size;
    QPainterPath body;
    body.moveTo(0.12 * s, 0.38 * s);
    body.lineTo(0.3 * s, 0.38 * s);
    body.lineTo(0.52 * s, 0.18 * s);
    body.lineTo(0.52 * s, 0.82 * s);
    body.lineTo(0.3 * s, 0.62 * s);
    body.lineTo(0.12 * s, 0.62 * s);
    body.closeSubpath();
    p.fillPath(body, color);
    p.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap));
    if (on) {
      // QPainter counts angles in sixteenths of a degree from three o'clock, counter-clockwise.
      // From -60 over 120 degrees gives a wave that bulges to the right, away from the
      // loudspeaker.
      p.drawArc(QRectF(0.42 * s, 0.3 * s, 0.3 * s, 0.4 * s), -60 * 16, 120 * 16);
      p.drawArc(QRectF(0.4 * s, 0.14 * s, 0.5 * s, 0.72 * s), -60 * 16, 120 * 16);
    } else {
      p.drawLine(QPointF(0.64 * s, 0.36 * s), QPointF(0.9 * s, 0.64 * s));
      p.drawLine(QPointF(0.9 * s, 0.36 * s), QPointF(0.64 * s, 0.64 * s));
    }
  });
}

// Two chain links pulled apart.
QIcon linkOffIcon(const QColor& color, int size) {
  return desktopPaintedIcon(size, [color, size](QPainter& p) {
    const double s = size;
    p.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.05 * s, 0.34 * s, 0.38 * s, 0.32 * s), 0.16 * s, 0.16 * s);
    p.drawRoundedRect(QRectF(0.57 * s, 0.34 * s, 0.38 * s, 0.32 * s), 0.16 * s, 0.16 * s);
    p.drawLine(QPointF(0.15 * s, 0.1 * s), QPointF(0.85 * s, 0.9 * s));
  });
}

QIcon refreshIcon(const QColor& color, int size) {
  return desktopPaintedIcon(size, [color, size](QPainter& p) {
    const double s = size;
    p.setPen(QPen(color, s * 0.1, Qt::SolidLine, Qt::RoundCap));
    // Starts at 60 degrees and runs 280 to 340, which leaves a gap of 80 degrees at the right; the
    // arrow head below sits on the 60 degree end.
    p.drawArc(QRectF(0.18 * s, 0.18 * s, 0.64 * s, 0.64 * s), 60 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(0.62 * s, 0.06 * s);
    head.lineTo(0.86 * s, 0.22 * s);
    head.lineTo(0.6 * s, 0.34 * s);
    head.closeSubpath();
    p.fillPath(head, color);
  });
}

}  // namespace lap_video_tile

using namespace lap_video_tile;

// QString::number ignores the user's locale, so the decimal sign is a dot: 1 gives "1.00x" and
// 1.254 gives "1.25x".
QString lapVideoSpeedLabel(double rate) { return QString::number(rate, 'f', 2) + QStringLiteral("x"); }

// ---- LapVideoSpeed

LapVideoSpeed::LapVideoSpeed(std::shared_ptr<LapVideoSide> side, QWidget* parent)
    : QWidget(parent), side_(std::move(side)) {
  setObjectName(QStringLiteral("lap-video-speed"));
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  setToolTip(utf8(texts->desktopLapAnalysisPlaybackSpeed()));
  setAccessibleName(toolTip());
  if (side_) {
    // The side can outlive this label, so the listener checks through a QPointer that the label
    // still exists.
    QPointer<LapVideoSpeed> self(this);
    listener_ = side_->rate.addListener([self] {
      if (self) self->follow();
    });
  }
  // Takes over the rate that is already set, without waiting for the next change.
  follow();
}

LapVideoSpeed::~LapVideoSpeed() {
  // The label holds the side by shared pointer, so the notifier still exists here.
  if (side_) side_->rate.removeListener(listener_);
}

// Empty without a side or before a first rate is set; sizeHint() then asks for no room and
// paintEvent() draws nothing.
QString LapVideoSpeed::label() const {
  if (!side_ || !side_->rate.value()) return {};
  return lapVideoSpeedLabel(*side_->rate.value());
}

void LapVideoSpeed::follow() {
  // The text is painted and not held by a label widget, so assistive tools get it through the
  // description.
  setAccessibleDescription(label());
  updateGeometry();
  update();
}

QSize LapVideoSpeed::sizeHint() const {
  const QString text = label();
  if (text.isEmpty()) return {0, 0};
  const QFontMetrics metrics(monoFont(12));
  // The 16 are the 8 px on each side that paintEvent() takes off again.
  return {metrics.horizontalAdvance(text) + 16, metrics.height()};
}

void LapVideoSpeed::paintEvent(QPaintEvent*) {
  const QString text = label();
  if (text.isEmpty()) return;
  QPainter p(this);
  p.setFont(monoFont(12));
  p.setPen(desktopTheme().colors().mutedText);
  p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter, text);
}

// ---- LapTilePicture

LapTilePicture::LapTilePicture(playback::SessionPlaybackController* clock, std::function<void()> onTap,
                               bool showPlayButton, QWidget* parent)
    : QWidget(parent), clock_(clock), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("lap-video-picture"));
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  if (showPlayButton) {
    playButton_ = new VideoPausedPlayButton(
        [this] {
          if (onTap_) onTap_();
        },
        false, this);
    // With `this` as context, Qt drops the connection when the picture is destroyed, though the
    // clock may live on.
    if (clock_) connect(clock_, &playback::SessionPlaybackController::changed, this, [this] { followClock(); });
    followClock();
  }
}

// The picture becomes the layer's parent and so its owner. The order of calls is the stacking
// order, the last on top, except that the play button is raised above each new layer to stay
// visible and clickable.
void LapTilePicture::addLayer(QWidget* layer) {
  layer->setParent(this);
  layer->setGeometry(rect());
  layer->show();
  layers_.emplace_back(layer);
  if (playButton_) playButton_->raise();
}

// While paused the button is always shown; while playing it appears only under the pointer, as a
// pause button. Without a clock the tile counts as paused. Called on clock changes, on hover
// changes and once at construction.
void LapTilePicture::followClock() {
  if (!playButton_) return;
  const bool playing = clock_ && clock_->isPlaying();
  playButton_->setPlaying(playing);
  playButton_->setObjectName(playing ? QStringLiteral("lap-video-hover-pause") : QStringLiteral("lap-video-paused-play"));
  playButton_->setButtonVisible(!playing || hovered_);
}

void LapTilePicture::resizeEvent(QResizeEvent*) {
  // The layers are in no layout, so each has to be given the new size by hand.
  for (const auto& layer : layers_) {
    if (layer) layer->setGeometry(rect());
  }
  if (playButton_) {
    playButton_->setGeometry(rect());
    playButton_->raise();
  }
}

void LapTilePicture::enterEvent(QEnterEvent*) {
  if (hovered_) return;
  hovered_ = true;
  followClock();
}

void LapTilePicture::leaveEvent(QEvent*) {
  if (!hovered_) return;
  hovered_ = false;
  followClock();
}

void LapTilePicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The base class is not called, so the press stays accepted here and does not travel up to the
  // tile. That is why the tile watches the picture through an event filter.
  pressed_ = true;
}

void LapTilePicture::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  // Only a press and release both on the picture make a tap; letting go outside gives it up.
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// ---- LapVideoTile

double LapVideoTile::headerHeight() { return desktopTheme().textScale() * 12.0 * 1.3; }

LapVideoTile::LapVideoTile(LapVideoTileInputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("lap-video-tile"));
  setProperty("tileId", QString::fromStdString(in_.id));
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto muted = desktopTheme().colors().mutedText;
  // At a text scale of 1 the header is 15.6 high, which gives 16 px icons; small text scales stop
  // at 12.
  const int iconSize = std::max(12, static_cast<int>(std::lround(headerHeight())));

  speed_ = new LapVideoSpeed(in_.side, this);

  if (in_.notMatchedText) {
    auto* badge = new QLabel(this);
    badge->setObjectName(QStringLiteral("lap-video-not-matched"));
    badge->setPixmap(linkOffIcon(muted, 13).pixmap(13, 13));
    badge->setToolTip(*in_.notMatchedText);
    badge_ = badge;
  }

  sound_ = new QToolButton(this);
  sound_->setObjectName(QStringLiteral("lap-video-sound"));
  sound_->setAutoRaise(true);
  sound_->setCursor(Qt::ArrowCursor);
  sound_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
  sound_->setIconSize(QSize(iconSize, iconSize));
  if (in_.audible) {
    sound_->setIcon(volumeIcon(true, in_.color, 14));
    sound_->setToolTip(utf8(texts->desktopLapAnalysisLapSoundPlaying()));
    // The lap already being heard has nothing to switch, so its button is only a sign, in the
    // lap's colour.
    sound_->setEnabled(false);
  } else {
    sound_->setIcon(volumeIcon(false, muted, 14));
    sound_->setToolTip(utf8(texts->desktopLapAnalysisListenToLap()));
    connect(sound_, &QToolButton::clicked, this, [this] {
      if (in_.onListen) in_.onListen();
    });
  }
  sound_->setAccessibleName(sound_->toolTip());

  buildBody();
  // The error and awaiting bodies make no picture. Presses on their plain background reach the
  // tile's own mouse handlers, since a plain QWidget ignores mouse events.
  if (picture_) picture_->installEventFilter(this);
  layoutChildren();
}

// Picks the first case that fits: failed to open, awaiting, no footage, footage. The order
// matters: a side with a failed clip may still hold a player, and tested later it would show an
// empty picture instead of the retry button.
void LapVideoTile::buildBody() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  const auto& side = in_.side;
  bodyHost_ = new QWidget(this);
  bodyHost_->setObjectName(QStringLiteral("lap-video-body"));
  bodyHost_->setAttribute(Qt::WA_StyledBackground);
  bodyHost_->setStyleSheet(QStringLiteral("#lap-video-body { background: black; }"));
  auto* stack = new QVBoxLayout(bodyHost_);
  stack->setContentsMargins(0, 0, 0, 0);

  if (side && side->failedClip) {
    body_ = QStringLiteral("error");
    auto* retry = new QPushButton(refreshIcon(colors.primary, 16), utf8(texts->desktopSessionVideoLoadError()));
    retry->setObjectName(QStringLiteral("lap-video-retry"));
    retry->setFlat(true);
    retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: center; }")
                             .arg(cssColor(colors.primary)));
    connect(retry, &QPushButton::clicked, this, [this] {
      if (in_.onRetry) in_.onRetry();
    });
    stack->addWidget(retry, 0, Qt::AlignCenter);
    return;
  }
  if (in_.awaitingComposition) {
    body_ = QStringLiteral("awaiting");
    return;
  }
  const bool covered = side && side->covered;
  // `covered` is false without a side, so the test stops before it reads side->player.
  if (!covered || !side->player) {
    body_ = QStringLiteral("no-footage");
    picture_ = new LapTilePicture(in_.clock, in_.onTogglePlayback, false);
    auto* column = new QWidget;
    column->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* lines = new QVBoxLayout(column);
    lines->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(in_.noFootageText);
    text->setObjectName(QStringLiteral("lap-video-no-footage"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setTextFormat(Qt::PlainText);
    text->setFont(desktopTheme().fontOfSize(12));
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colors.mutedText)));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(text);
    // A covered side that just has no player yet shows the text alone, because footage for it
    // exists.
    if (in_.onAddFootage && !covered) {
      auto* add = new QPushButton(utf8(texts->desktopAddFootage()));
      add->setObjectName(QStringLiteral("lap-video-add-footage"));
      add->setFlat(true);
      add->setCursor(Qt::PointingHandCursor);
      add->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(cssColor(colors.primary)));
      connect(add, &QPushButton::clicked, this, [this] {
        if (in_.onAddFootage) in_.onAddFootage();
      });
      lines->addWidget(add, 0, Qt::AlignCenter);
    }
    picture_->addLayer(column);
    stack->addWidget(picture_);
    return;
  }

  body_ = QStringLiteral("footage");
  picture_ = new LapTilePicture(in_.clock, in_.onTogglePlayback, true);
  // The standby player lies beneath the current one; each keeps its own picture.
  for (const auto& player : {side->standbyPlayer, side->player}) {
    if (!player) continue;
    // The standby comes first in the list and so lies beneath. Each of the two is matched with its
    // own clip and its own picture settings.
    const bool standby = player == side->standbyPlayer;
    const auto& clip = standby ? side->standbyClip : side->clip;
    auto* surface = dynamic_cast<DesktopSessionVideoRenderSurface*>(player->renderSurface().get());
    // A player without a desktop surface or playback gets no layer; the body then stays black in
    // its place.
    if (!surface || !surface->playback()) continue;
    auto* picture = new DesktopVideoSurface(*surface->playback());
    picture->setObjectName(standby ? QStringLiteral("lap-video-standby-surface") : QStringLiteral("lap-video-surface"));
    const auto& shown = standby ? in_.standbyPicture : in_.picture;
    // Without a clip, as on a standby still being prepared, the settings belong to no known
    // footage and are left off.
    if (clip) {
      picture->setPictureTransform(shown.transform.mirror, shown.transform.quarterTurns);
      picture->setPictureFraming({shown.framing.panX, shown.framing.panY, shown.framing.zoomScale});
    }
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture_->addLayer(picture);
  }
  if (in_.cameraTiles) {
    // The factory may return null, meaning no camera tiles. The layer lets the mouse through, so
    // clicks still reach the picture.
    if (auto* tiles = in_.cameraTiles()) {
      tiles->setObjectName(QStringLiteral("lap-video-camera-tiles"));
      tiles->setAttribute(Qt::WA_TransparentForMouseEvents);
      picture_->addLayer(tiles);
      cameraTiles_ = tiles;
    }
  }
  if (in_.overlay && in_.telemetryAt && side->player) {
    // The tile keeps its own handle on the player: the side may swap players later, and the
    // listener has to be removed from the one it was added to.
    followed_ = side->player;
    QPointer<LapVideoTile> self(this);
    followedListener_ = followed_->addListener([self] {
      if (self) self->followPlayer();
    });
    // Draws the overlay for the present position, so that a paused player has one before its next
    // callback.
    followPlayer();
  }
  stack->addWidget(picture_);
}

LapVideoTile::~LapVideoTile() {
  if (followed_ && followedListener_) followed_->removeListener(*followedListener_);
}

// Runs in the player's callbacks: a session whose overlay cannot be drawn loses the overlay, never the page.
void LapVideoTile::followPlayer() {
  if (!followed_ || !picture_ || !in_.overlay) return;
  try {
    const auto positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(followed_->position()).count();
    const auto telemetryMs = in_.telemetryAt(positionMs);
    // Without telemetry for this position the overlay is hidden, not destroyed, and it returns
    // once the position has telemetry again.
    auto inputs = telemetryMs ? in_.overlay(*telemetryMs, followed_->isPlaying()) : std::nullopt;
    if (!inputs) {
      if (overlay_) overlay_->hide();
      return;
    }
    // The preview is made at the first position that has inputs; later positions only hand it new
    // ones. It becomes the top layer then, above the video and camera tiles.
    if (!overlay_) {
      auto overlay = std::make_unique<video_overlay::SessionVideoOverlayPreview>(std::move(*inputs));
      overlay->setObjectName(QStringLiteral("lap-video-overlay"));
      overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
      overlay_ = overlay.release();
      picture_->addLayer(overlay_);
    } else {
      overlay_->setInputs(std::move(*inputs));
    }
    overlay_->show();
  } catch (...) {
    // With the function gone, later callbacks return at the first test, so the failure is logged
    // once and not at every position. deleteLater() is used since this may run inside a callback
    // that still touches the widget.
    in_.overlay = nullptr;
    if (overlay_) {
      overlay_->hide();
      overlay_->deleteLater();
      overlay_ = nullptr;
    }
    AppLog::of("desktop.lap_analysis.video").warning("Lap video overlay dropped; it could not be built",
                                         {{"errorType", db::errorTypeName(std::current_exception())}});
  }
}

// The frame starts 4 px below the header: at 15.6 the top is 19.6, so a tile 200 high has a frame
// of 180.4. A tile lower than that start gets height 0 and not a negative one.
QRectF LapVideoTile::frameRect() const {
  const double top = headerHeight() + 4;
  return QRectF(0, top, width(), std::max(0.0, height() - top));
}

QRectF LapVideoTile::bodyRect() const {
  // Leaves 2 px between the coloured border and the picture.
  const double inset = borderWidth() + 2;
  return frameRect().adjusted(inset, inset, -inset, -inset);
}

// Must use the same widths and gaps as paintEvent(), which paints the lap time into the room left
// free here.
void LapVideoTile::layoutChildren() {
  const double header = headerHeight();
  const int h = static_cast<int>(std::ceil(header));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The end of the header, from the edge inwards: the sound button, a gap of 4, the lap time (painted),
  // a gap of 4, the badge.
  const int soundWidth = h;
  const QFontMetrics timeMetrics(monoFont(12));
  const int timeWidth = timeMetrics.horizontalAdvance(in_.lapTime);
  // Example at width 400, header 16 and a time 60 wide: the sound button starts at 384, the time
  // at 320 and the badge at 303. Right to left the badge goes to 400 - 303 - 13 = 84.
  int end = width() - soundWidth;
  sound_->setGeometry(rtl ? 0 : end, 0, soundWidth, h);
  end -= 4 + timeWidth;
  if (badge_) {
    end -= 4 + 13;
    badge_->setGeometry(rtl ? width() - end - 13 : end, (h - 13) / 2, 13, 13);
  }
  const QSize speed = speed_->sizeHint();
  // Centred on the whole tile, whatever the room taken by the title and the lap time.
  speed_->setGeometry((width() - speed.width()) / 2, 0, speed.width(), h);
  bodyHost_->setGeometry(bodyRect().toAlignedRect());
}

void LapVideoTile::resizeEvent(QResizeEvent*) { layoutChildren(); }

void LapVideoTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& colors = desktopTheme().colors();
  const double header = headerHeight();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Boxes are worked out left to right and flipped here: at width 400, a box from 320 to 380 goes
  // to 20 to 80.
  const auto mirrorX = [&](const QRectF& r) {
    return rtl ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
  };

  // Start of the header: the dot and the title within half of the room beside the speed.
  const double speedWidth = speed_->sizeHint().width();
  // Half of the room beside the speed, so a long title cannot run into it. At width 400 with a
  // speed 50 wide this is 175, of which the title gets 159 after the dot.
  const double half = std::max(0.0, (width() - speedWidth) / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(in_.color);
  p.drawEllipse(mirrorX(QRectF(0, (header - 8) / 2, 8, 8)));
  p.setFont(titleFont());
  p.setPen(colors.mutedText);
  const QRectF titleBox = mirrorX(QRectF(16, 0, std::max(0.0, half - 16), header));
  p.drawText(titleBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
             elideToWidth(QFontMetrics(titleFont()), in_.title, static_cast<int>(titleBox.width())));

  // End of the header: the lap time in the lap's colour before the sound button.
  p.setFont(monoFont(12));
  p.setPen(in_.color);
  const QFontMetrics timeMetrics(monoFont(12));
  const double timeWidth = std::min<double>(timeMetrics.horizontalAdvance(in_.lapTime), half);
  const double soundWidth = std::ceil(header);
  const QRectF timeBox = mirrorX(QRectF(width() - soundWidth - 4 - timeWidth, 0, timeWidth, header));
  // The extra 1 outweighs the fraction lost in the cast, so a time that just fits is not cut short
  // by rounding.
  p.drawText(timeBox, Qt::AlignVCenter | Qt::AlignRight,
             elideToWidth(timeMetrics, in_.lapTime, static_cast<int>(timeBox.width()) + 1));

  // The frame in the lap's colour around the black picture.
  const double border = borderWidth();
  // A pen is centred on its path, so the path moves in by half the border to keep the whole stroke
  // inside the frame.
  const QRectF frame = frameRect().adjusted(border / 2, border / 2, -border / 2, -border / 2);
  p.setPen(QPen(in_.color, border));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(frame, 12, 12);
  QPainterPath inner;
  inner.addRoundedRect(bodyRect(), 10, 10);
  // Fills the rounded corners that the square body widget does not shape, and the area around it
  // that rounding leaves open.
  p.fillPath(inner, Qt::black);
}

void LapVideoTile::mousePressEvent(QMouseEvent* event) {
  // Kept in global coordinates, because the moves that follow may come from the tile or from its
  // picture.
  if (event->button() == Qt::LeftButton) pressAt_ = event->globalPosition().toPoint();
  QWidget::mousePressEvent(event);
}

void LapVideoTile::mouseMoveEvent(QMouseEvent* event) {
  if (!watchDrag(event)) QWidget::mouseMoveEvent(event);
}

bool LapVideoTile::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::LeftButton) pressAt_ = press->globalPosition().toPoint();
    // The press is only noted; the picture must still get it, as it may turn out to be a tap.
    return false;
  }
  return watchDrag(event);
}

bool LapVideoTile::watchDrag(QEvent* event) {
  if (event->type() != QEvent::MouseMove || !pressAt_ || !in_.onDragStart) return false;
  auto* move = static_cast<QMouseEvent*>(event);
  // The release went elsewhere, so the old press must not start a drag on a later move.
  if (!(move->buttons() & Qt::LeftButton)) {
    pressAt_.reset();
    return false;
  }
  const QPoint at = move->globalPosition().toPoint();
  // Distance is counted along both axes: from (100, 100) to (106, 105) it is 11, enough for a
  // start distance of 10. Shorter moves stay part of a tap.
  if ((at - *pressAt_).manhattanLength() < QApplication::startDragDistance()) return false;
  // Forgotten before the callback, so one press starts at most one drag. Returning true then keeps
  // this move from the picture.
  pressAt_.reset();
  if (picture_) picture_->cancelTap();
  in_.onDragStart(at);
  return true;
}

}  // namespace quorvane::desktop
