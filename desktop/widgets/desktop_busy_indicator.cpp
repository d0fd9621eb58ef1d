/*
 * Draws a three-quarter arc whose start angle follows an endless animation of one second per turn.
 * Showing the widget starts the animation, hiding it stops it, and each step stores the angle and
 * asks for a repaint.
 */
#include "desktop/widgets/desktop_busy_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopBusyIndicator::DesktopBusyIndicator(int side, QWidget* parent)
    : QWidget(parent), side_(side), turning_(new QVariantAnimation(this)) {
  setFixedSize(side_, side_);
  turning_->setStartValue(0.0);
  turning_->setEndValue(360.0);
  turning_->setDuration(1000);
  turning_->setLoopCount(-1);
  connect(turning_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toDouble();
    update();
  });
}

void DesktopBusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(desktopTheme().colors().primary, kStrokeWidth);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // Half the stroke lies outside the path: side 22 gives an inset of 2 and a ring of 18.
  const double inset = kStrokeWidth / 2 + 1;
  const QRectF ring(inset, inset, side_ - 2 * inset, side_ - 2 * inset);
  // Angles count counter-clockwise in sixteenths of a degree, so the minus turns the ring
  // clockwise.
  painter.drawArc(ring, static_cast<int>(-angle_ * 16), 270 * 16);
}

// Turning costs frames, so only while on screen.
void DesktopBusyIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!desktopPrefersReducedMotion()) turning_->start();
}

void DesktopBusyIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  turning_->stop();
}

}  // namespace quorvane::desktop
