/*
 * Turns per-segment time differences into bars around a zero line fixed midway in the plot, and
 * wraps that painting in two canvas widgets. Both widgets convert their input to the same painted
 * segments and hand them to one painter, which scales the bars, draws them, and only then looks
 * for free places for the figures. The band function is the shared source of vertical geometry for
 * bars, hover tint and cursor. The grouped view also keeps a hovered index that must stay within
 * its groups, since the tint and the readout widget index by it without checking. A change of data
 * or style marks the cached layer stale, while a hover change only repaints over it.
 */
#include "desktop/features/lap_analysis/rows/lap_delta_segment_bars.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace lap_delta_segment_bars {
namespace {

constexpr double kLabelGap = 4;
constexpr double kFigureGap = 2;
// Added on every side of a candidate figure before the collision test, so neighbouring texts keep
// at least this distance.
constexpr double kFigureMargin = 2;
constexpr double kClusterGap = 2;
constexpr double kClusterBarMaxWidth = 22;
constexpr double kNeutralBandAlpha = 0.18;
constexpr double kHoverAlpha = 0.12;
constexpr double kQuietClusterAlpha = 0.4;
constexpr double kReadoutGap = 4;

// Treats a missing value, NaN and infinity alike, so that none of them can reach the scale or a
// bar's geometry.
bool finite(const std::optional<double>& value) { return value && std::isfinite(*value); }

double lineHeightOf(const QFont& font) { return QFontMetricsF(font).height(); }

// Scales the colour's own alpha instead of replacing it: a colour at 0.5 scaled by 0.4 ends at
// 0.2.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
  return color;
}

// Overlap with touching edges not counting.
bool overlaps(const QRectF& a, const QRectF& b) {
  return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// A bar rounded only at its outer end: the top for a loss, the bottom for a gain, square for zero. A bar
// under 1 px becomes a 1 px line on the zero line so that a level segment still shows.
void drawBar(QPainter& painter, QRectF rect, double seconds, double zero, double radius, const QColor& color) {
  if (rect.height() < 1) rect = QRectF(rect.left(), zero - 0.5, rect.width(), 1);
  // The corner radius may not exceed half the width, or the two curves would cross, nor the
  // height, or they would run past the zero line. A bar 4 wide and 10 high with radius 3 gets 2.
  const double r = std::min({radius, rect.width() / 2, rect.height()});
  QPainterPath path;
  if (seconds > 0 && r > 0) {
    path.moveTo(rect.bottomLeft());
    path.lineTo(rect.left(), rect.top() + r);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + r, rect.top()));
    path.lineTo(rect.right() - r, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + r));
    path.lineTo(rect.bottomRight());
    path.closeSubpath();
  } else if (seconds < 0 && r > 0) {
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - r);
    path.quadTo(rect.bottomRight(), QPointF(rect.right() - r, rect.bottom()));
    path.lineTo(rect.left() + r, rect.bottom());
    path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - r));
    path.closeSubpath();
  } else {
    path.addRect(rect);
  }
  painter.fillPath(path, color);
}

// Leaves the colour unset, which is how the painter recognises a single-lap bar and colours it by
// gain or loss.
std::vector<LapDeltaPaintedSegment> paintedBars(const std::vector<LapDeltaSegmentBar>& bars) {
  std::vector<LapDeltaPaintedSegment> out;
  out.reserve(bars.size());
  for (const auto& bar : bars) out.push_back({bar.start, bar.end, bar.label, std::nullopt, {{std::nullopt, bar.seconds}}});
  return out;
}

// Keeps the values in their order, because the figure indexes computed from the groups are used as
// slots in these segments. Each value carries a colour, so even a group of one lap is painted as a
// cluster and not as a verdict.
std::vector<LapDeltaPaintedSegment> paintedGroups(const std::vector<LapDeltaSegmentGroup>& groups) {
  std::vector<LapDeltaPaintedSegment> out;
  out.reserve(groups.size());
  for (const auto& group : groups) {
    LapDeltaPaintedSegment segment{group.start, group.end, group.label, group.shortLabel, {}};
    segment.values.reserve(group.values.size());
    for (const auto& value : group.values) segment.values.push_back({value.color, value.seconds});
    out.push_back(std::move(segment));
  }
  return out;
}

template <typename Items>
std::vector<std::pair<double, double>> spansOf(const Items& items) {
  std::vector<std::pair<double, double>> spans;
  spans.reserve(items.size());
  for (const auto& item : items) spans.emplace_back(item.start, item.end);
  return spans;
}

}  // namespace
}  // namespace lap_delta_segment_bars

using namespace lap_delta_segment_bars;

// With height 100, inset 10 and a label line of 16 the band runs from 10 to 84 and zero lies at
// 47. When the inset and the labels use up the height, bottom is held at top, so the band becomes
// empty rather than inverted; callers test for that before painting.
LapDeltaSegmentPlotBands lapDeltaSegmentPlotBands(const QFont& labelFont, double height, double topInset,
                                                  bool hasLabels) {
  const double labelLine = hasLabels ? lineHeightOf(labelFont) + kLabelGap : 0;
  const double top = std::clamp(topInset, 0.0, std::max(height, 0.0));
  const double bottom = std::max(top, height - labelLine);
  return {bottom, top, (top + bottom) / 2};
}

QString formatLapDeltaSegmentSeconds(double seconds) {
  // Only the magnitude is formatted; the sign is taken from the raw value below, so a tiny loss
  // that formats as zero still carries its plus.
  const auto micros = secondsAsMicroseconds(std::abs(seconds));
  if (!micros) return QStringLiteral("--");
  return (seconds > 0 ? QStringLiteral("+") : QStringLiteral("-")) +
         QString::fromStdString(formatSecondsHundredths(*micros));
}

QColor lapDeltaSegmentBarColor(const QColor& gained, const QColor& lost, const QColor& neutral, double seconds,
                               double neutralBelowSeconds) {
  // The finite test has to come first: NaN fails both comparisons and would otherwise end up in
  // the gained colour. A difference exactly at the threshold is already coloured, which matches
  // the painter's rule for showing its figure.
  if (!std::isfinite(seconds) || std::abs(seconds) < neutralBelowSeconds) return neutral;
  return seconds > 0 ? lost : gained;
}

// The result runs parallel to `figures`, whatever order they are placed in. The values must be
// finite, since NaN would break the ordering the sort relies on.
std::vector<std::optional<QRectF>> placeLapDeltaFigures(const std::vector<QRectF>& obstacles,
                                                        const std::vector<LapDeltaFigure>& figures, double width) {
  std::vector<std::optional<QRectF>> placed(figures.size());
  std::vector<std::size_t> order(figures.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorting indexes leaves the caller's list untouched, and the stable sort lets the earlier of
  // two equal differences claim its place first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::abs(figures[a].seconds) > std::abs(figures[b].seconds);
  });
  std::vector<QRectF> taken;
  taken.reserve(figures.size());
  for (const std::size_t i : order) {
    const auto& figure = figures[i];
    const double w = figure.size.width();
    const double h = figure.size.height();
    // Text 30 wide over a bar centred at x 5 would start at -10 and is moved to 0. The inner max
    // keeps the upper limit from falling below the lower one, which std::clamp requires.
    const double x = std::clamp(figure.bar.center().x() - w / 2, 0.0, std::max(width - w, 0.0));
    const double y = figure.seconds > 0 ? figure.bar.top() - h : figure.bar.bottom();
    const QRectF rect(x, y, w, h);
    const QRectF grown = rect.adjusted(-kFigureMargin, -kFigureMargin, kFigureMargin, kFigureMargin);
    // A figure touches its own bar, so the grown rectangle would overlap it every time; that bar
    // is therefore left out, recognised by its rectangle. Only the candidate is grown, which makes
    // the margin count once between two figures.
    const bool clashes =
        std::any_of(taken.begin(), taken.end(), [&](const QRectF& other) { return overlaps(grown, other); }) ||
        std::any_of(obstacles.begin(), obstacles.end(),
                    [&](const QRectF& bar) { return bar != figure.bar && overlaps(grown, bar); });
    // A dropped figure is not added to `taken`, so it does not block the smaller ones that follow.
    if (clashes) continue;
    placed[i] = rect;
    taken.push_back(rect);
  }
  return placed;
}

// Adds one entry per group, empty or not, so that the result can be indexed by segment. For 0.04,
// -0.30 and 0.30 with a threshold of 0.05 the answer is 1: the sign is ignored and an equal later
// value does not replace the first.
std::vector<std::optional<int>> lapDeltaLargestInEachGroup(const std::vector<LapDeltaSegmentGroup>& groups,
                                                           double threshold) {
  std::vector<std::optional<int>> out;
  out.reserve(groups.size());
  for (const auto& group : groups) {
    std::optional<int> best;
    double magnitude = 0;
    for (std::size_t i = 0; i < group.values.size(); ++i) {
      const auto& seconds = group.values[i].seconds;
      if (!finite(seconds)) continue;
      const double m = std::abs(*seconds);
      // The test of `best` lets a zero value win when the threshold is 0, which comparing
      // magnitudes alone would refuse.
      if (m >= threshold && (!best || m > magnitude)) {
        best = static_cast<int>(i);
        magnitude = m;
      }
    }
    out.push_back(best);
  }
  return out;
}

std::optional<int> lapDeltaSegmentIndexAt(const std::vector<std::pair<double, double>>& spans, double x) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Half-open spans give a shared boundary to the later segment: with 0 to 0.4 and 0.4 to 1, x
    // 0.4 yields index 1.
    if (spans[i].first <= x && x < spans[i].second) return static_cast<int>(i);
  }
  // Reached when no span matched, for example at x = 1 or in a gap after a last span that ends
  // early.
  if (!spans.empty() && spans.back().first <= x && x <= 1) return static_cast<int>(spans.size() - 1);
  return std::nullopt;
}

// In an area of 400 with a readout of 100, the span 0.2 to 0.3 puts it at 124, right of the span,
// and 0.7 to 0.8 at 176, left of it. The span 0.1 to 0.9 has room on neither side, so the readout
// is centred over it at 150.
double lapDeltaReadoutLeft(double start, double end, double areaWidth, double readoutWidth) {
  // Clamping makes a zoomed segment count by its visible part, so the readout sits beside what can
  // be seen.
  const double s = std::clamp(start, 0.0, 1.0);
  const double e = std::clamp(end, 0.0, 1.0);
  const double right = e * areaWidth + kReadoutGap;
  const double left = s * areaWidth - kReadoutGap - readoutWidth;
  const bool rightFits = right + readoutWidth <= areaWidth;
  const bool leftFits = left >= 0;
  const double middle = (s + e) / 2 * areaWidth;
  if (middle < areaWidth / 2 && rightFits) return right;
  if (leftFits) return left;
  if (rightFits) return right;
  return std::clamp(middle - readoutWidth / 2, 0.0, std::max(areaWidth - readoutWidth, 0.0));
}

// Sets only what the theme supplies; the gained and lost colours, the neutral threshold and the
// plot top keep the struct's defaults.
LapDeltaSegmentStyle LapDeltaSegmentStyle::fromTheme() {
  const auto& theme = desktopTheme();
  const auto& c = theme.colors();
  LapDeltaSegmentStyle style;
  style.neutralColor = c.mutedText;
  style.zeroLineColor = c.outline;
  style.cursorColor = withAlpha(c.text, 0.65);
  style.valueFont = theme.fontOfSize(10, 400, QStringLiteral("JetBrainsMono"));
  style.valueColor = c.text;
  style.labelFont = theme.fontOfSize(10, 600);
  style.labelColor = c.mutedText;
  return style;
}

std::optional<QRectF> lapDeltaSegmentHoverRect(QSizeF size, const LapDeltaPaintedSegment& segment,
                                               const LapDeltaSegmentStyle& style, bool hasLabels) {
  if (!std::isfinite(segment.start) || !std::isfinite(segment.end)) return std::nullopt;
  const auto bands = lapDeltaSegmentPlotBands(style.labelFont, size.height(), style.plotTop, hasLabels);
  const double x0 = std::clamp(segment.start, 0.0, 1.0) * size.width();
  const double x1 = std::clamp(segment.end, 0.0, 1.0) * size.width();
  // A segment wholly outside the window has both ends clamped to the same edge and so gets no
  // tint; 1.2 to 1.5 becomes width to width.
  if (x1 <= x0 || bands.bottom <= bands.top) return std::nullopt;
  return QRectF(QPointF(x0, bands.top), QPointF(x1, bands.bottom));
}

void paintLapDeltaSegments(QPainter& painter, QSizeF size, const std::vector<LapDeltaPaintedSegment>& segments,
                           const LapDeltaSegmentStyle& style, std::optional<int> hoveredIndex, bool figuresOnBars,
                           const std::vector<std::optional<int>>& figureIndexes) {
  const double W = size.width();
  const double H = size.height();
  if (W <= 0 || H <= 0) return;
  const bool hasLabels = !segments.empty();
  const QFontMetricsF labelMetrics(style.labelFont);
  const QFontMetricsF valueMetrics(style.valueFont);
  const auto bands = lapDeltaSegmentPlotBands(style.labelFont, H, style.plotTop, hasLabels);
  if (bands.bottom - bands.top <= 0) return;
  const double zero = bands.zero;
  // The tallest bar leaves one line of figure text plus the gap free in its half, so its figure
  // still fits inside the band. A half of 40 with text 12 high leaves 26 for the bar. In a very
  // low view this reaches 0 and the bars shrink to lines.
  const double h = std::max((bands.bottom - bands.top) / 2 - valueMetrics.height() - kFigureGap, 0.0);

  // One scale serves all segments and both directions, so bar heights can be compared across the
  // chart. Segments outside the visible window count too.
  double m = 0;
  for (const auto& segment : segments) {
    for (const auto& value : segment.values) {
      if (finite(value.seconds)) m = std::max(m, std::abs(*value.seconds));
    }
  }
  // With a maximum of 0.4, a bar height of 26 and zero at 40, a loss of 0.2 lands at 27 and a gain
  // of 0.4 at 66. Without any difference everything lies on the zero line, which also avoids
  // dividing by zero.
  const auto yOf = [&](double s) { return m > 0 ? zero - s / m * h : zero; };

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (m > 0) {
    // When even the largest difference is under the threshold the band stops there; at the full
    // threshold it would reach beyond the bars' range.
    const double band = std::min(m, style.neutralBelowSeconds);
    painter.fillRect(QRectF(QPointF(0, yOf(band)), QPointF(W, yOf(-band))), withAlpha(style.neutralColor, kNeutralBandAlpha));
  }

  // Bars and figures are collected over all segments first, because a figure can collide with a
  // bar of a later segment.
  std::vector<QRectF> obstacles;
  std::vector<LapDeltaFigure> figures;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    // A span that is not a number has no place on the chart.
    if (!std::isfinite(segment.start) || !std::isfinite(segment.end)) continue;
    const double x0 = std::clamp(segment.start, 0.0, 1.0) * W;
    const double x1 = std::clamp(segment.end, 0.0, 1.0) * W;
    // Filled before this segment's bars so that they stay on top of the tint.
    if (hoveredIndex && *hoveredIndex == static_cast<int>(i)) {
      if (const auto tint = lapDeltaSegmentHoverRect(size, segment, style, hasLabels)) {
        painter.fillRect(*tint, withAlpha(style.neutralColor, kHoverAlpha));
      }
    }
    const bool verdict = segment.values.size() == 1 && !segment.values.front().color;
    // The pixels left after the side margins: a span of 60 gives 57 to a verdict bar, inset 1.5 on
    // each side, and 54 to a cluster. The label must fit in the same room. Segments outside the
    // window have none and are skipped here.
    const double room = x1 - x0 - (verdict ? 3 : 6);
    if (room <= 0) continue;

    if (verdict) {
      const auto& s = segment.values.front().seconds;
      if (finite(s)) {
        const QColor color =
            lapDeltaSegmentBarColor(style.gainedColor, style.lostColor, style.neutralColor, *s, style.neutralBelowSeconds);
        const QRectF rect = QRectF(QPointF(x0 + 1.5, yOf(*s)), QPointF(x1 - 1.5, zero)).normalized();
        drawBar(painter, rect, *s, zero, 3, color);
        obstacles.push_back(rect);
        // The size stays empty until the texts are measured after the loop. A bar without a figure
        // is still an obstacle for the figures of others.
        if (std::abs(*s) >= style.neutralBelowSeconds && figuresOnBars) figures.push_back({rect, *s, {}});
      }
    } else if (!segment.values.empty()) {
      const double n = static_cast<double>(segment.values.size());
      // The gaps are taken off before dividing: a room of 54 with three laps gives (54 - 4) / 3,
      // about 16.7 per bar, and few laps in a wide segment stop at the maximum.
      const double w = std::min((room - kClusterGap * (n - 1)) / n, kClusterBarMaxWidth);
      // With many laps the gaps alone can fill the room, such as six laps in 10 px; the bars are
      // then left out but the label below is still tried.
      if (w > 0) {
        const double total = w * n + kClusterGap * (n - 1);
        const double left = (x0 + x1) / 2 - total / 2;
        // -1: no figure in this cluster.
        const int figureSlot = i < figureIndexes.size() && figureIndexes[i] ? *figureIndexes[i] : -1;
        for (std::size_t k = 0; k < segment.values.size(); ++k) {
          const auto& value = segment.values[k];
          if (!finite(value.seconds)) continue;
          const double s = *value.seconds;
          QColor color = value.color.value_or(style.neutralColor);
          if (std::abs(s) < style.neutralBelowSeconds) color = withAlpha(color, kQuietClusterAlpha);
          // The position follows from the lap's index, not from the number of bars drawn, so a lap
          // without a value leaves its slot empty and the others keep their places.
          const double slot = left + static_cast<double>(k) * (w + kClusterGap);
          const QRectF rect = QRectF(QPointF(slot, yOf(s)), QPointF(slot + w, zero)).normalized();
          drawBar(painter, rect, s, zero, 2, color);
          obstacles.push_back(rect);
          if (figureSlot == static_cast<int>(k)) figures.push_back({rect, s, {}});
        }
      }
    }

    if (hasLabels) {
      const QString* text = &segment.label;
      double textWidth = labelMetrics.horizontalAdvance(*text);
      // Tries the full label, then the short one, then draws nothing; text is never cut or allowed
      // into the next segment.
      if (textWidth > room) {
        text = segment.shortLabel ? &*segment.shortLabel : nullptr;
        textWidth = text ? labelMetrics.horizontalAdvance(*text) : 0;
        if (textWidth > room) text = nullptr;
      }
      if (text) {
        painter.setFont(style.labelFont);
        painter.setPen(style.labelColor);
        // Drawing at a point places the text's baseline there, hence the added ascent.
        painter.drawText(QPointF((x0 + x1) / 2 - textWidth / 2, bands.bottom + 2 + labelMetrics.ascent()), *text);
      }
    }
  }

  if (!figures.empty()) {
    std::vector<QString> texts;
    texts.reserve(figures.size());
    // Texts and sizes are filled in the order of `figures`, so that texts, figures and placements
    // share one index below.
    for (auto& figure : figures) {
      texts.push_back(formatLapDeltaSegmentSeconds(figure.seconds));
      figure.size = QSizeF(valueMetrics.horizontalAdvance(texts.back()), valueMetrics.height());
    }
    const auto placed = placeLapDeltaFigures(obstacles, figures, W);
    painter.setFont(style.valueFont);
    painter.setPen(style.valueColor);
    for (std::size_t i = 0; i < figures.size(); ++i) {
      if (!placed[i]) continue;
      painter.drawText(QPointF(placed[i]->left(), placed[i]->top() + valueMetrics.ascent()), texts[i]);
    }
  }

  // The zero line goes over the bars, with antialiasing off to keep it from blurring across pixel
  // rows.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRectF(0, zero - 0.5, W, 1), style.zeroLineColor);
  painter.restore();
}

// ---- LapDeltaSegmentBars

LapDeltaSegmentBars::LapDeltaSegmentBars(QWidget* parent) : LapRowCanvas(parent), style_(LapDeltaSegmentStyle::fromTheme()) {
  // The canvas gets the cursor colour separately from `style_`, so every style change has to pass
  // it on again.
  setCursorColor(style_.cursorColor);
  setCursor(Qt::PointingHandCursor);
}

void LapDeltaSegmentBars::setBars(std::vector<LapDeltaSegmentBar> bars) {
  // Equal bars keep the cached layer. A NaN never equals itself, so bars holding one count as
  // changed each time.
  if (bars == bars_) return;
  bars_ = std::move(bars);
  // The painter reads only `segments_`, so it has to be rebuilt together with `bars_`.
  segments_ = paintedBars(bars_);
  invalidateLayer();
}

void LapDeltaSegmentBars::setStyle(const LapDeltaSegmentStyle& style) {
  if (style == style_) return;
  style_ = style;
  setCursorColor(style_.cursorColor);
  invalidateLayer();
}

void LapDeltaSegmentBars::paintLayer(QPainter& painter, QSizeF size) const {
  paintLapDeltaSegments(painter, size, segments_, style_, std::nullopt, true, {});
}

// The cursor runs from the top edge, through the inset, down to the end of the plot, and leaves
// the label line free.
std::pair<double, double> LapDeltaSegmentBars::cursorSpan(QSizeF size) const {
  return {0.0, lapDeltaSegmentPlotBands(style_.labelFont, size.height(), style_.plotTop, !bars_.empty()).bottom};
}

void LapDeltaSegmentBars::mousePressEvent(QMouseEvent* event) {
  // The width test guards the division that turns the pointer position into a window fraction.
  if (event->button() != Qt::LeftButton || width() <= 0) return;
  if (const auto index = lapDeltaSegmentIndexAt(spansOf(bars_), event->position().x() / width())) {
    emit barClicked(*index);
  }
}

// ---- LapDeltaSegmentGroupBars

LapDeltaSegmentGroupBars::LapDeltaSegmentGroupBars(QWidget* parent)
    : LapRowCanvas(parent), style_(LapDeltaSegmentStyle::fromTheme()) {
  setCursorColor(style_.cursorColor);
  // Without tracking, Qt sends move events only while a button is held, and hovering would not
  // select a segment.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
}

void LapDeltaSegmentGroupBars::setGroups(std::vector<LapDeltaSegmentGroup> groups) {
  if (groups == groups_) return;
  groups_ = std::move(groups);
  segments_ = paintedGroups(groups_);
  figureIndexes_ = lapDeltaLargestInEachGroup(groups_, style_.neutralBelowSeconds);
  // Must precede the readout rebuild, which indexes `groups_` with the hovered index. An index
  // that is still valid is kept, so the readout under a resting pointer shows the new values.
  if (hovered_ && *hovered_ >= static_cast<int>(groups_.size())) hovered_.reset();
  setAccessibleName(accessibleText(groups_));
  rebuildReadout();
  invalidateLayer();
}

void LapDeltaSegmentGroupBars::setStyle(const LapDeltaSegmentStyle& style) {
  if (style == style_) return;
  style_ = style;
  // The threshold is part of the style and decides which clusters have a value large enough for a
  // figure.
  figureIndexes_ = lapDeltaLargestInEachGroup(groups_, style_.neutralBelowSeconds);
  setCursorColor(style_.cursorColor);
  placeReadout();
  invalidateLayer();
}

void LapDeltaSegmentGroupBars::setReadoutBuilder(ReadoutBuilder builder) {
  readoutBuilder_ = std::move(builder);
  // Applies to a segment already hovered; an empty builder removes its readout.
  rebuildReadout();
}

void LapDeltaSegmentGroupBars::setHoveredIndex(std::optional<int> index) {
  // An index outside the groups means no hover, which keeps later lookups by `hovered_` in range.
  if (index && (*index < 0 || *index >= static_cast<int>(groups_.size()))) index.reset();
  // Pointer moves within one segment end here, so the readout widget is not recreated for each of
  // them.
  if (index == hovered_) return;
  hovered_ = index;
  rebuildReadout();
  repaintAll();
}

QString LapDeltaSegmentGroupBars::accessibleText(const std::vector<LapDeltaSegmentGroup>& groups) {
  QStringList parts;
  for (const auto& group : groups) {
    QStringList values;
    for (const auto& value : group.values) {
      values << value.label + QLatin1Char(' ') +
                    (finite(value.seconds) ? formatLapDeltaSegmentSeconds(*value.seconds) : QStringLiteral("--"));
    }
    parts << group.label + QStringLiteral(": ") + values.join(QStringLiteral(", "));
  }
  return parts.join(QStringLiteral("; "));
}

// The hover tint lies under the cached bars, so that moving between segments repaints from the cache.
void LapDeltaSegmentGroupBars::paintLayer(QPainter& painter, QSizeF size) const {
  paintLapDeltaSegments(painter, size, segments_, style_, std::nullopt, false, figureIndexes_);
}

void LapDeltaSegmentGroupBars::paintUnderLayer(QPainter& painter, QSizeF size) const {
  if (!hovered_) return;
  // `segments_` has one entry per group, so the hovered index fits both. The labels flag can be
  // fixed to true because a hovered index implies at least one group.
  if (const auto tint = lapDeltaSegmentHoverRect(size, segments_[static_cast<std::size_t>(*hovered_)], style_, true)) {
    painter.fillRect(*tint, withAlpha(style_.neutralColor, kHoverAlpha));
  }
}

std::pair<double, double> LapDeltaSegmentGroupBars::cursorSpan(QSizeF size) const {
  return {0.0, lapDeltaSegmentPlotBands(style_.labelFont, size.height(), style_.plotTop, !groups_.empty()).bottom};
}

std::optional<int> LapDeltaSegmentGroupBars::indexAtX(double x) const {
  if (width() <= 0) return std::nullopt;
  return lapDeltaSegmentIndexAt(spansOf(groups_), x / width());
}

void LapDeltaSegmentGroupBars::mouseMoveEvent(QMouseEvent* event) {
  setHoveredIndex(indexAtX(event->position().x()));
  LapRowCanvas::mouseMoveEvent(event);
}

void LapDeltaSegmentGroupBars::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (const auto index = indexAtX(event->position().x())) emit groupClicked(*index);
}

void LapDeltaSegmentGroupBars::leaveEvent(QEvent* event) {
  setHoveredIndex(std::nullopt);
  LapRowCanvas::leaveEvent(event);
}

void LapDeltaSegmentGroupBars::resizeEvent(QResizeEvent* event) {
  LapRowCanvas::resizeEvent(event);
  // The stored span is in window fractions and does not change with the widget's size; unless it
  // is cleared, placeReadout would take the old pixel position as still valid.
  readoutSpan_.reset();
  placeReadout();
}

// Replaces the readout with one built for the hovered group, or leaves none when nothing is
// hovered, no builder is set or the builder returns null.
void LapDeltaSegmentGroupBars::rebuildReadout() {
  if (readout_) {
    // Deletion waits for the event loop, so the old readout is hidden at once and its pointer
    // cleared; otherwise it would stay visible beside the new one.
    readout_->hide();
    readout_->deleteLater();
    readout_ = nullptr;
  }
  readoutSpan_.reset();
  if (!hovered_ || !readoutBuilder_) return;
  QWidget* readout = readoutBuilder_(groups_[static_cast<std::size_t>(*hovered_)], this);
  if (readout == nullptr) return;
  // Parenting gives the readout this widget's coordinates and ties its lifetime to it, even if the
  // builder ignored the parent it was given.
  if (readout->parentWidget() != this) readout->setParent(this);
  // The readout sits on the lap axis, which never mirrors, but its texts read in the window's direction.
  readout->setLayoutDirection(window()->layoutDirection());
  // The readout only shows values: the pointer keeps talking to the bars beneath it.
  readout->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  readout_ = readout;
  // Positioned before it is shown, so that it does not flash at its initial place.
  placeReadout();
  readout_->show();
}

void LapDeltaSegmentGroupBars::placeReadout() {
  if (!readout_ || !hovered_) return;
  const auto& group = groups_[static_cast<std::size_t>(*hovered_)];
  const std::pair<double, double> span{group.start, group.end};
  if (readoutSpan_ == span && readout_->isVisible()) return;
  readoutSpan_ = span;
  // The limit at the widget's height keeps the remaining height from going negative: at height 80
  // and top 20 a readout wanting 90 is cut to 60.
  const double top = std::clamp(style_.plotTop, 0.0, static_cast<double>(height()));
  const QSize hint = readout_->sizeHint();
  // Loose constraints: the readout keeps its own size, cut to the plot area when it is larger.
  const QSize size(std::min(hint.width(), width()), std::min(hint.height(), std::max(height() - static_cast<int>(top), 0)));
  const double left = lapDeltaReadoutLeft(group.start, group.end, width(), size.width());
  readout_->setGeometry(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)), size.width(), size.height());
}

}  // namespace quorvane::desktop
