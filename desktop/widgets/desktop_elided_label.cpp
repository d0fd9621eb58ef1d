#include "desktop/widgets/desktop_elided_label.h"

#include <QPainter>
#include <QStyle>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopElidedLabel::DesktopElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), color_(desktopTheme().colors().text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setAccessibleName(text);
}

void DesktopElidedLabel::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void DesktopElidedLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

QString DesktopElidedLabel::shownText() const {
  return fontMetrics().elidedText(text_, Qt::ElideRight, width());
}

QSize DesktopElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text_) + 2, fontMetrics().height()};
}

QSize DesktopElidedLabel::minimumSizeHint() const {
  return {std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2),
          fontMetrics().height()};
}

void DesktopElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color_);
  p.setFont(font());
  p.drawText(rect(), QStyle::visualAlignment(layoutDirection(), Qt::AlignVCenter | Qt::AlignLeft) | Qt::TextSingleLine,
             shownText());
}

}  // namespace quorvane::desktop
