/*
 * Draws text that is cut with an ellipsis when its box is too small, on one line or several.
 * Wrapping is worked out afresh from the current text, font and width on each call, by one helper
 * that painting, the line count, the shown text and the height for a width share, so these agree.
 * Setters that change the size request a new layout as well as a repaint; the others only repaint.
 */
#include "desktop/widgets/desktop_elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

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

void DesktopElidedLabel::setAlignment(Qt::Alignment horizontal) {
  alignment_ = horizontal & Qt::AlignHorizontal_Mask;
  update();
}

void DesktopElidedLabel::setMaxLines(int lines) {
  // Zero or a negative count becomes 1, the single-line mode.
  maxLines_ = std::max(1, lines);
  updateGeometry();
  update();
}

QString elideToWidth(const QFontMetrics& metrics, const QString& text, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  return metrics.elidedText(text, Qt::ElideRight, width);
}

namespace {

// The lines of text wrapped at width, at most maxLines, the last elided.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
  const QFontMetrics fm(font);
  if (maxLines <= 1 || width <= 0) return {elideToWidth(fm, text, width)};
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // The last allowed line takes all the remaining text, not just its wrapped part, so that
    // eliding can tell whether anything is cut. With maxLines 2, the second line starts with one
    // line stored and ends the loop.
    if (lines.size() == maxLines - 1) {
      lines << elideToWidth(fm, text.mid(line.textStart()).simplified(), width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

}  // namespace

QString DesktopElidedLabel::shownText() const {
  return wrappedLines(text_, font(), width(), maxLines_).join(QLatin1Char('\n'));
}

int DesktopElidedLabel::lineCount() const {
  return static_cast<int>(wrappedLines(text_, font(), width(), maxLines_).size());
}

int DesktopElidedLabel::heightForWidth(int width) const {
  return fontMetrics().lineSpacing() * static_cast<int>(wrappedLines(text_, font(), width, maxLines_).size());
}

QSize DesktopElidedLabel::sizeHint() const {
  // The height is one line even when several are allowed; heightForWidth answers for the wrapped
  // text.
  return {fontMetrics().horizontalAdvance(text_) + 2, fontMetrics().height()};
}

QSize DesktopElidedLabel::minimumSizeHint() const {
  // Text narrower than an ellipsis keeps its own smaller width: 6 pixels against 12 gives min(8,
  // 14) = 8.
  return {std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2),
          fontMetrics().height()};
}

void DesktopElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color_);
  p.setFont(font());
  const auto align = QStyle::visualAlignment(layoutDirection(), alignment_);
  if (maxLines_ <= 1) {
    p.drawText(rect(), align | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    return;
  }
  const int step = fontMetrics().lineSpacing();
  int y = 0;
  for (const auto& line : wrappedLines(text_, font(), width(), maxLines_)) {
    p.drawText(QRect(0, y, width(), step), align | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += step;
  }
}

}  // namespace quorvane::desktop
