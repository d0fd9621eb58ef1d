/*
 * Lays out and paints a lap timing table. lapTimeLogGeometry turns the widget's rect and config
 * into bands, column positions and a text scale; drawChrome and drawValues both call it afresh, so
 * fills and texts agree without any stored layout. drawChrome puts down the background and the
 * bands, and drawValues sets the texts over them, so it has to run second. With the background
 * hidden drawChrome paints nothing and drawValues outlines its texts instead.
 */
#include "overlay/painters/lap_time_log_overlay_painter.h"

#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>

#include <algorithm>

namespace quorvane::video_overlay {
namespace {

constexpr QRgb kBand = 0xE60A0D10;
// The inner fill goes on top of this one, so the inset area gets both translucent tints and the
// rim only this one.
constexpr QRgb kSessionBestBand = 0x242DD4BF;
constexpr QRgb kSessionBestInner = 0x142DD4BF;
constexpr QRgb kEvenRow = 0xCC0A0D10;
constexpr QRgb kOddRow = 0xCC11161B;
constexpr QRgb kUnderline = 0x26E8EDF2;

// Heights are fractions of the reference rect's height, not the widget's. The tallest table, a
// title and five rows, takes 0.1 + 0.14 + 0.1 + 5 * 0.095 = 0.815. The accent lies over the
// topmost band and adds nothing to the sum.
constexpr double kTitleHeight = 0.1;
constexpr double kAccentHeight = 0.014;
constexpr double kSessionBestHeight = 0.14;
constexpr double kColumnHeaderHeight = 0.1;
constexpr double kRowHeight = 0.095;

// Square at the bottom, so the band below joins without a notch. The radius is capped at half the
// shorter side: the accent, 0.014 of the reference height, gets at most 0.007 of it.
QPainterPath topRounded(const QRectF& rect, double radius) {
  QPainterPath path;
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  path.moveTo(rect.left(), rect.bottom());
  path.lineTo(rect.left(), rect.top() + r);
  path.quadTo(rect.topLeft(), QPointF(rect.left() + r, rect.top()));
  path.lineTo(rect.right() - r, rect.top());
  path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + r));
  path.lineTo(rect.right(), rect.bottom());
  path.closeSubpath();
  return path;
}

}  // namespace

LapTimeLogGeometry lapTimeLogGeometry(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget) {
  const auto& config = widget.lapTimeLogConfig;
  // At least one row, because drawValues takes rows.front() without a check.
  const int rows = std::clamp(config.visibleLapCount, 1, 5);
  const QRectF rect = context.rectOf(widget);
  const double headerTop = (config.showTitle ? kTitleHeight : 0.0) + kSessionBestHeight;
  const double rowsTop = headerTop + kColumnHeaderHeight;
  const double visible = rowsTop + rows * kRowHeight;

  LapTimeLogGeometry g;
  // A widget 163 px tall with a title and five rows shows 0.815 of the table, so the reference
  // rect is 163 / 0.815 = 200 px tall and each row 19 px.
  g.reference = QRectF(rect.left(), rect.top(), rect.width(), rect.height() / visible);
  const double R = g.reference.height();
  const double w = g.reference.width();
  auto band = [&](double top, double height) { return QRectF(rect.left(), rect.top() + top * R, w, height * R); };
  // Taken from the reference rect, so a widget shortened in step with its row count keeps its text
  // size.
  g.scale = context.lapTimeLogScale(g.reference);
  if (config.showTitle) g.title = band(0, kTitleHeight);
  g.accent = band(0, kAccentHeight);
  g.sessionBest = band(config.showTitle ? kTitleHeight : 0.0, kSessionBestHeight);
  g.columnHeader = band(headerTop, kColumnHeaderHeight);
  for (int k = 0; k < rows; ++k) g.rows.push_back(band(rowsTop + k * kRowHeight, kRowHeight));
  g.lapX = rect.left() + 0.055 * w;
  g.timeX = rect.left() + 0.285 * w;
  g.deltaRightX = rect.left() + w - 0.055 * w;
  return g;
}

void LapTimeLogOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                          const SessionVideoLayoutWidget& widget) const {
  const LapTimeLogGeometry g = lapTimeLogGeometry(context, widget);
  const double q = 0.035 * std::min(g.reference.width(), g.reference.height());
  context.fillBackground(context.rectOf(widget), widget.background, q);
  if (!widget.background.visible) return;

  QPainter& painter = context.painter();
  painter.save();
  if (g.title) painter.fillPath(topRounded(*g.title, q), QColor::fromRgba(kBand));
  // Painted after the title band, whose top strip it covers. Without a title the session-best band
  // also starts at the top and tints over the accent.
  painter.fillPath(topRounded(g.accent, q), QColor::fromRgba(overlay_colors::kAccent));
  context.fillRect(g.sessionBest, QColor::fromRgba(kSessionBestBand));
  const double inset = 0.009 * g.reference.height();
  context.fillRect(g.sessionBest.adjusted(inset, inset, -inset, -inset), QColor::fromRgba(kSessionBestInner));
  context.fillRect(g.columnHeader, QColor::fromRgba(kBand));
  for (std::size_t k = 0; k < g.rows.size(); ++k) context.fillRect(g.rows[k], QColor::fromRgba(k % 2 == 0 ? kEvenRow : kOddRow));
  painter.setPen(QPen(QColor::fromRgba(kUnderline), 6e-4 * context.scaleBasis() * g.scale));
  painter.drawLine(QPointF(g.reference.left(), g.columnHeader.bottom()),
                   QPointF(g.reference.right(), g.columnHeader.bottom()));
  painter.restore();
}

void LapTimeLogOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                          const video_overlay::SessionVideoOverlayFrame& frame) const {
  const LapTimeLogGeometry g = lapTimeLogGeometry(context, widget);
  const double B = context.scaleBasis();
  const double s = g.scale;
  const double w = g.reference.width();
  const bool outlined = !widget.background.visible;
  OverlayTextOptions middle;
  middle.middle = true;
  middle.outlined = outlined;

  // An empty title still keeps its band; only the text is left out.
  if (g.title && !title_.isEmpty()) {
    OverlayTextOptions options = middle;
    options.center = true;
    options.color = QColor::fromRgba(overlay_colors::kValue);
    context.drawLabel(title_.toUpper(), {g.reference.center().x(), g.title->center().y()}, 0.011 * B * s, options);
  }

  // Session best: the label gives way to its last word, then both shrink together.
  {
    const QString text = overlayText(frame.sessionBestLap);
    const QString value = OverlayPaintContext::metricValueOf(text);
    QString label = OverlayPaintContext::metricLabel(text).toUpper();
    const double labelSize = 0.011 * B * s;
    const double valueSize = 0.02 * B * s;
    const double start = g.sessionBest.left() + 0.03 * w;
    const double valueWidth = context.measure(value, valueSize);
    const double space = g.deltaRightX - valueWidth - start - 0.01 * w;
    // The room is what the full-size value leaves. A label "SESSION BEST" too wide for it becomes
    // "BEST"; a blank label has no words and stays as it is.
    if (context.measureLabel(label, labelSize) > space) {
      const QStringList words = label.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
      if (!words.isEmpty()) label = words.back();
    }
    const double available = std::max(g.deltaRightX - start, 0.0);
    const double needed = context.measureLabel(label, labelSize) + 0.01 * w + valueWidth;
    // With 366 px available and 450 needed, both sizes are multiplied by 0.81. With nothing
    // available f is 0, and drawText draws nothing at size 0.
    const double f = needed > 0 && needed > available ? std::clamp(available / needed, 0.0, 1.0) : 1.0;
    const double y = g.sessionBest.center().y();
    OverlayTextOptions labelOptions = middle;
    labelOptions.color = QColor::fromRgba(overlay_colors::kAccent);
    context.drawLabel(label, {start, y}, labelSize * f, labelOptions);
    OverlayTextOptions valueOptions = middle;
    valueOptions.right = true;
    context.drawValue(value, {g.deltaRightX, y}, valueSize * f, valueOptions);
  }

  // Column headers: one size for the three, shrunk until none runs into the next (the lap's up to the time
  // column, the time's and the delta's side by side between the time column and the right edge).
  const QString lapHeader = OverlayPaintContext::metricLabel(overlayText(frame.lap)).toUpper();
  // The headers are the label parts of the frame's own texts, so they are read even while the lap
  // is untimed and its time and delta cells stay blank.
  const QString timeHeader = OverlayPaintContext::metricLabel(overlayText(frame.lapTime)).toUpper();
  const QString deltaHeader = OverlayPaintContext::metricLabel(overlayText(frame.delta)).toUpper();
  const double headerGap = 0.025 * w;
  double headerSize = 0.0105 * B * s;
  // A second pass takes up what hinting leaves of the first one's rounding.
  for (int pass = 0; pass < 2; ++pass) {
    const double lapWidth = context.measureLabel(lapHeader, headerSize);
    const double pairWidth = context.measureLabel(timeHeader, headerSize) + context.measureLabel(deltaHeader, headerSize);
    // With w = 400 the lap header may take 114 - 22 - 10 = 82 px and the other two together 378 -
    // 114 - 10 = 254 px. The smaller of the two resulting sizes serves all three.
    headerSize = std::min(OverlayPaintContext::shrinkToFit(headerSize, lapWidth, g.timeX - g.lapX - headerGap),
                          OverlayPaintContext::shrinkToFit(headerSize, pairWidth, g.deltaRightX - g.timeX - headerGap));
  }
  const double headerY = g.columnHeader.center().y();
  context.drawLabel(lapHeader, {g.lapX, headerY}, headerSize, middle);
  context.drawLabel(timeHeader, {g.timeX, headerY}, headerSize, middle);
  OverlayTextOptions rightHeader = middle;
  rightHeader.right = true;
  context.drawLabel(deltaHeader, {g.deltaRightX, headerY}, headerSize, rightHeader);

  const double rowSize = 0.0135 * B * s;
  OverlayTextOptions right = middle;
  right.right = true;
  const double currentY = g.rows.front().center().y();
  context.drawValue(OverlayPaintContext::metricValueOf(overlayText(frame.lap)), {g.lapX, currentY}, rowSize, middle);
  if (frame.lapIsTimed) {
    context.drawValue(OverlayPaintContext::metricValueOf(overlayText(frame.lapTime)), {g.timeX, currentY}, rowSize, middle);
    const QString delta = OverlayPaintContext::metricValueOf(overlayText(frame.delta));
    OverlayTextOptions coloured = right;
    // A leading minus gives the gain colour and a plus the loss colour. "--" and other texts get
    // none, and drawText then falls back to the value colour.
    coloured.color = OverlayPaintContext::deltaColor(delta);
    context.drawValue(delta, {g.deltaRightX, currentY}, rowSize, coloured);
  }
  // Row 0 belongs to the lap being driven, so entry j goes to row j + 1 and five rows hold four
  // entries. A shorter log leaves the remaining rows blank.
  for (std::size_t j = 0; j + 1 < g.rows.size() && j < frame.lapLog.size(); ++j) {
    const auto& entry = frame.lapLog[j];
    const double y = g.rows[j + 1].center().y();
    // Log entries are drawn whole, whereas the current row's texts first lose their label part.
    context.drawText(overlayText(entry.lap), {g.lapX, y}, rowSize, middle);
    context.drawText(overlayText(entry.lapTime), {g.timeX, y}, rowSize, middle);
    OverlayTextOptions coloured = right;
    coloured.color = OverlayPaintContext::deltaColor(overlayText(entry.delta));
    context.drawText(overlayText(entry.delta), {g.deltaRightX, y}, rowSize, coloured);
  }
}

}  // namespace quorvane::video_overlay
