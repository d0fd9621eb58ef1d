#pragma once

// Where the parts of a text stand when it is laid out as a right-to-left line, as an Arabic label shows it: a
// figure such as "1920×1080" or "00:00–00:55" must keep its own left-to-right order inside it.

#include <QFont>
#include <QGlyphRun>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <limits>
#include <utility>

namespace quorvane::testing {

// The left edges of the glyphs drawn for the first `first` and the first `second` in `text` on one
// right-to-left line; NaN for a part not found.
inline std::pair<double, double> partLeftsOnRightToLeftLine(const QString& text, const QString& first,
                                                            const QString& second) {
  QTextLayout layout(text, QFont());
  QTextOption option;
  option.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(4000);
  layout.endLayout();
  const auto leftOf = [&](const QString& part) {
    const qsizetype at = text.indexOf(part);
    if (at < 0) return std::numeric_limits<double>::quiet_NaN();
    QRectF box;
    for (const QGlyphRun& run : line.glyphRuns(static_cast<int>(at), static_cast<int>(part.size()))) {
      box = box.united(run.boundingRect());
    }
    return box.left();
  };
  return {leftOf(first), leftOf(second)};
}

}  // namespace quorvane::testing
