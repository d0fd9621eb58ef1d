/*
 * Draws a disc with a play or pause glyph in the middle of the widget and calls onPressed_ when it
 * is clicked. Painting, hit testing and the pointer shape all work from discRect() and
 * buttonVisible_, so what is seen and what can be pressed stay the same. The widget itself remains
 * in place when its button is hidden and passes presses on to its parent.
 */
#include "desktop/features/video/video_paused_play_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace video_paused_play_button {

constexpr double kSmallestDiameter = 32;
constexpr double kLargestDiameter = 64;
constexpr double kGlyphShare = 0.62;

QString textOf(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A triangle pointing right (in every reading direction, as media players draw it).
QPainterPath playGlyph(const QRectF& box) {
  const double w = box.width();
  // The insets are shares of the width, for a square box: at 100 px the corners are (22, 12), (22,
  // 88) and (90, 50).
  const QPointF a(box.left() + w * 0.22, box.top() + w * 0.12);
  const QPointF b(box.left() + w * 0.22, box.bottom() - w * 0.12);
  const QPointF c(box.right() - w * 0.1, box.center().y());
  QPainterPath path;
  path.moveTo(a);
  path.lineTo(b);
  path.lineTo(c);
  path.closeSubpath();
  return path;
}

QPainterPath pauseGlyph(const QRectF& box) {
  const double w = box.width();
  // In a box 100 px wide the bars cover 18 to 42 and 58 to 82 and are 76 px high.
  const double bar = w * 0.24;
  const double radius = bar * 0.3;
  QPainterPath path;
  path.addRoundedRect(QRectF(box.left() + w * 0.18, box.top() + w * 0.12, bar, w * 0.76), radius, radius);
  path.addRoundedRect(QRectF(box.right() - w * 0.18 - bar, box.top() + w * 0.12, bar, w * 0.76), radius, radius);
  return path;
}

}  // namespace video_paused_play_button

VideoPausedPlayButton::VideoPausedPlayButton(std::function<void()> onPressed, bool playing, QWidget* parent)
    : QWidget(parent), onPressed_(std::move(onPressed)), playing_(playing) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Without tracking, moves arrive only while a mouse button is held, and the hand cursor would
  // not follow hovering.
  setMouseTracking(true);
  updateTexts();
}

double VideoPausedPlayButton::diameterFor(const QSizeF& size) {
  using namespace video_paused_play_button;
  // A 320 x 180 area gives 54 px; 100 x 100 would give 30 and is raised to 32, and 1920 x 1080
  // would give 324 and is held to 64.
  return std::clamp(0.3 * std::min(size.width(), size.height()), kSmallestDiameter, kLargestDiameter);
}

void VideoPausedPlayButton::setButtonVisible(bool visible) {
  if (visible == buttonVisible_) return;
  buttonVisible_ = visible;
  // Forgets a press begun before the change, so that its release does not count as a click.
  pressed_ = false;
  unsetCursor();
  update();
}

void VideoPausedPlayButton::setPlaying(bool playing) {
  if (playing == playing_) return;
  playing_ = playing;
  updateTexts();
  update();
}

QRectF VideoPausedPlayButton::discRect() const {
  const double d = diameterFor(QSizeF(size()));
  const QPointF centre = QRectF(rect()).center();
  return {centre.x() - d / 2, centre.y() - d / 2, d, d};
}

bool VideoPausedPlayButton::onDisc(const QPointF& point) const {
  if (!buttonVisible_) return false;
  const QRectF disc = discRect();
  const QPointF offset = point - disc.center();
  const double r = disc.width() / 2;
  // Compares squared distances, so the corners of the disc's box do not count as the disc.
  return offset.x() * offset.x() + offset.y() * offset.y() <= r * r;
}

void VideoPausedPlayButton::updateTexts() {
  // Follows a live change of language in the window it is placed in.
  disconnect(languageFollow_);
  // This runs again on each change of parent or glyph; the old connection is dropped first, so one
  // change of language leads to one update.
  if (const auto* scope = l10n::LocalizationScope::of(this)) {
    languageFollow_ = connect(scope, &l10n::LocalizationScope::localizationsChanged, this, [this] { updateTexts(); });
  }
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const QString text = video_paused_play_button::textOf(playing_ ? texts->pause() : texts->play());
  setToolTip(text);
  setAccessibleName(text);
}

bool VideoPausedPlayButton::event(QEvent* event) {
  // The catalogue is that of the window the button is placed in.
  if (event->type() == QEvent::ParentChange) updateTexts();
  // Reported as handled, so a hidden button shows no tooltip.
  if (event->type() == QEvent::ToolTip && !buttonVisible_) return true;
  return QWidget::event(event);
}

void VideoPausedPlayButton::paintEvent(QPaintEvent*) {
  using namespace video_paused_play_button;
  if (!buttonVisible_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF disc = discRect();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 153));
  painter.drawEllipse(disc);
  const double glyph = disc.width() * kGlyphShare;
  const QRectF box(disc.center().x() - glyph / 2, disc.center().y() - glyph / 2, glyph, glyph);
  painter.setBrush(Qt::white);
  if (playing_) {
    painter.drawPath(pauseGlyph(box));
  } else {
    // The outline in the fill's colour, with round joins, rounds the triangle's corners.
    QPen round(Qt::white, glyph * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(round);
    painter.drawPath(playGlyph(box));
  }
}

void VideoPausedPlayButton::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton && onDisc(event->position());
  if (pressed_) {
    event->accept();
  } else {
    // Ignored presses go on to the parent widget.
    event->ignore();
  }
}

void VideoPausedPlayButton::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs both the press and the release on the disc; sliding off before letting go
  // cancels it.
  const bool clicked = pressed_ && event->button() == Qt::LeftButton && onDisc(event->position());
  pressed_ = false;
  if (!clicked) {
    event->ignore();
    return;
  }
  event->accept();
  if (onPressed_) onPressed_();
}

void VideoPausedPlayButton::mouseMoveEvent(QMouseEvent* event) {
  if (onDisc(event->position())) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(event);
}

}  // namespace quorvane::desktop
