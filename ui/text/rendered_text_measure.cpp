/*
 * Lays text out in a temporary QTextLayout and reports its widest line and whether it ran past the
 * line limit. The bold preference is one process-wide flag read at each measurement, so sizes
 * taken before it changes keep the old weight.
 */
#include "ui/text/rendered_text_measure.h"

#include <QApplication>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace quorvane::text {
namespace rendered_text_measure {
namespace {

std::atomic<bool> gBoldText{false};

}  // namespace
}  // namespace rendered_text_measure

void setBoldTextPreferred(bool bold) { rendered_text_measure::gBoldText = bold; }
bool boldTextPreferred() { return rendered_text_measure::gBoldText; }

RenderedTextSize measureRenderedText(const QWidget* context, const QString& text, int maxLines, const QFont& style,
                                     double maxWidth) {
  QFont font = style.resolve(context ? context->font() : QApplication::font());
  // Comes after the merge, so it overrides even a weight set in `style`.
  if (boldTextPreferred()) font.setWeight(QFont::Bold);
  const Qt::LayoutDirection direction = context ? context->layoutDirection() : QApplication::layoutDirection();

  QString laidOut = text;
  // QTextLayout breaks lines at the Unicode line separator, not at '\n'.
  laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laidOut, font);
  QTextOption option;
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // Hyphenation and shaping follow the place's locale through its font's language; the layout itself has
  // no separate locale.
  const bool bounded = std::isfinite(maxWidth) && maxWidth >= 0;
  RenderedTextSize size;
  int lines = 0;
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // A negative, NaN or infinite `maxWidth` counts as unbounded.
    if (bounded) {
      line.setLineWidth(maxWidth);
    } else {
      line.setLineWidth(std::numeric_limits<float>::max() / 4);
    }
    ++lines;
    // The surplus line sets the flag but not the width: with `maxLines` 2, a third line ends the
    // loop unmeasured.
    if (maxLines > 0 && lines > maxLines) {
      size.exceededMaxLines = true;
      break;
    }
    size.width = std::max(size.width, line.naturalTextWidth());
  }
  layout.endLayout();
  // A single character wider than `maxWidth` still gets a line, so cap the result.
  if (bounded) size.width = std::min(size.width, maxWidth);
  return size;
}

}  // namespace quorvane::text
