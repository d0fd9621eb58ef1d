/*
 * Draws the sector row inside one widget rect, placing everything through a scaled design grid.
 * sectorStatusCells turns a rect and a count into ready paths, and drawComparison fills them by
 * index with the colour sectorStatusColor gives each state, then writes the readout beside them.
 * drawValues only forwards the frame's session-best slot and its progress to drawComparison.
 * Nothing is kept between calls: geometry is derived again from the rect each time, unless the
 * caller passes a cell source that hands out paths it already has.
 */
#include "overlay/painters/sector_status_overlay_painter.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <optional>

namespace quorvane::video_overlay {

using lap_timing::SessionVideoSectorStatus;

// Shared by the cells and the readout, so a readout that shows a sector's result matches the
// colour of its cell.
QColor sectorStatusColor(SessionVideoSectorStatus status) {
  switch (status) {
    case SessionVideoSectorStatus::pending: return QColor::fromRgba(0xFF141A20);
    case SessionVideoSectorStatus::offTarget: return QColor::fromRgba(overlay_colors::kAmber);
    case SessionVideoSectorStatus::sessionBest: return QColor::fromRgba(overlay_colors::kGain);
    case SessionVideoSectorStatus::allTimeBest: return QColor::fromRgba(overlay_colors::kPurple);
  }
  // A value outside the four enumerators ends up here and looks like a pending sector.
  return QColor::fromRgba(0xFF141A20);
}

namespace {

// The design grid of one widget rect.
struct SectorGrid {
  QRectF rect;
  double a;  // horizontal unit
  double b;  // vertical unit
  double c;  // size unit

  // Positions stretch with the rect on each axis, while c takes the smaller scale so that text,
  // radii and pen widths fit both ways. A rect of 1212 × 84 gives a = 2, b = 1 and c = 1.
  explicit SectorGrid(const QRectF& r)
      : rect(r), a(r.width() / 606.0), b(r.height() / 84.0), c(std::min(r.width() / 606.0, r.height() / 84.0)) {}
  double x(double k) const { return rect.left() + k * a; }
  double y(double k) const { return rect.top() + k * b; }
};

// A missing text and an empty one count the same, so either keeps a held result from being shown.
bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

void SectorStatusOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                            const SessionVideoLayoutWidget& widget) const {
  const SectorGrid grid(context.rectOf(widget));
  context.fillBackground(grid.rect, widget.background, 13 * grid.c);
  // Written as a negation so that a NaN scale stops here as well as an empty rect. Leaving before
  // save() keeps save and restore paired.
  if (!(grid.c > 0)) return;
  QPainter& painter = context.painter();
  painter.save();
  painter.setPen(QPen(QColor::fromRgba(overlay_colors::kPanelBorder), 2 * grid.c, Qt::SolidLine, Qt::FlatCap));
  // The divider stands between the end of the cells at 460 and the readout, which is centred at
  // 545.5, halfway from here to the right edge at 606.
  painter.drawLine(QPointF(grid.x(485), grid.y(20)), QPointF(grid.x(485), grid.y(65)));
  painter.restore();
}

// For a 606 × 84 rect at the origin and three sectors, the band runs from 25 to 460, the gap is
// min(435 / 6, 6) = 6 and the width (435 - 12) / 3 = 141, so the cells span 25 to 166, 172 to 313
// and 319 to 460.
std::vector<SectorStatusCell> sectorStatusCells(const QRectF& rect, std::size_t count) {
  const SectorGrid grid(rect);
  const double left = grid.x(25);
  const double right = grid.x(460);
  const double band = right - left;
  const double top = grid.y(46);
  const double height = std::max(grid.y(58) - top, 0.0);
  std::vector<SectorStatusCell> cells;
  if (!(band > 0) || count == 0 || !(height > 0)) return cells;
  const auto n = static_cast<double>(count);
  // The first limit keeps all gaps together below half the band however many sectors there are, so
  // the cells never vanish behind their gaps.
  const double gap = std::min(band / (2 * n), 6 * grid.c);
  const double width = std::max((band - gap * (n - 1)) / n, 0.0);
  cells.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    SectorStatusCell cell;
    const double x = left + static_cast<double>(i) * (width + gap);
    // Taking the band's edge itself stops rounding errors from the repeated additions showing at
    // the right end.
    const double end = i + 1 == count ? right : x + width;
    cell.rect = QRectF(x, top, std::max(end - x, 0.0), height);
    if (cell.rect.width() > 0) {
      // Half the height and half the width are the largest radii that fit; in the three-sector
      // example min(6, 70.5, 3) gives 3.
      const double radius = std::min({height / 2, cell.rect.width() / 2, 3 * grid.c});
      QPainterPath fill;
      fill.addRoundedRect(cell.rect, radius, radius);
      cell.fillPath = fill;
      // At 0.4 of the shorter side, the two opposite strokes take at most 0.8 of it, so some of
      // the state colour stays visible inside the outline.
      cell.outlineWidth = std::min(0.4 * std::min(cell.rect.width(), height), 2 * grid.c);
      const double d = cell.outlineWidth / 2;
      // A pen is centred on its path, so moving the path in by half the pen width keeps the stroke
      // within the cell.
      const QRectF inner = cell.rect.adjusted(d, d, -d, -d);
      if (inner.width() > 0 && inner.height() > 0) {
        // The radius shrinks with the inset so that the stroke's outer edge follows the fill's
        // corner: 3 becomes 2 for an outline 2 wide.
        const double r = std::max(radius - d, 0.0);
        QPainterPath outline;
        outline.addRoundedRect(inner, r, r);
        cell.outlinePath = outline;
      }
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

void SectorStatusOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                            const video_overlay::SessionVideoOverlayFrame& frame) const {
  drawComparison(context, widget, frame.sectorComparisons.sessionBestSlot, &frame.sectorProgress);
}

// A lap summary takes precedence over progress: it puts a delta above each cell and the total in
// the readout, and leaves out the heading and the current-sector outline. A null progress selects
// the latest result, and a null cellSource has the cells built on the spot.
void SectorStatusOverlayPainter::drawComparison(const OverlayPaintContext& context,
                                                const SessionVideoLayoutWidget& widget,
                                                const video_overlay::SessionVideoSectorComparison& comparison,
                                                const video_overlay::SessionVideoSectorProgress* progress,
                                                const SectorStatusCellSource* cellSource) const {
  const SectorGrid grid(context.rectOf(widget));
  const std::size_t n = comparison.states.size();
  const bool summary = n >= 1 && !comparison.lapSummaryDeltas.empty();
  // Without a visible background the text lies straight on the picture, so it gets an outline to
  // stay readable.
  const bool outlined = !widget.background.visible;
  const double labelSize = 18 * grid.c;
  const double labelBaseline = grid.y(33);
  const double x0 = grid.x(25);

  OverlayTextOptions atBaseline;
  atBaseline.baseline = true;
  atBaseline.outlined = outlined;

  // The per-sector deltas of a summary use this same baseline, so the heading would run into them.
  if (!summary && !comparison.label.empty()) {
    context.drawLabel(QString::fromStdString(comparison.label), {x0, labelBaseline}, labelSize, atBaseline);
  }

  if (n >= 1) {
    const SectorStatusCells cells = cellSource ? cellSource->cells(grid.rect, context.size(), n)
                                               : std::make_shared<const std::vector<SectorStatusCell>>(
                                                     sectorStatusCells(grid.rect, n));
    const double valueSize = 20 * grid.c;
    QPainter& painter = context.painter();
    // A source may return null or fewer cells than there are states; both simply draw less.
    for (std::size_t i = 0; cells && i < n && i < cells->size(); ++i) {
      const SectorStatusCell& cell = (*cells)[i];
      if (!cell.fillPath) continue;
      const QColor stateColor = sectorStatusColor(comparison.states[i]);
      if (summary) {
        // The list of deltas may be shorter than the list of states; sectors past its end show the
        // dashes, like those without a delta.
        const auto& entry = i < comparison.lapSummaryDeltas.size() ? comparison.lapSummaryDeltas[i] : std::nullopt;
        const QString text = entry ? QString::fromStdString(*entry) : QStringLiteral("--");
        const double room = std::max(cell.rect.width() - 2 * grid.c, 0.0);
        const double measured = context.measure(text, valueSize);
        // Text width grows roughly in proportion to size, so one scaling step fits it: 200
        // measured against a room of 139 takes 20 down to 13.9. No room gives size 0, and the text
        // is skipped.
        const double size = measured > room ? (measured > 0 ? valueSize * room / measured : 0) : valueSize;
        if (size > 0) {
          OverlayTextOptions options = atBaseline;
          options.center = true;
          options.color = text == QStringLiteral("--") ? QColor::fromRgba(overlay_colors::kLabel) : stateColor;
          context.drawText(text, {cell.rect.center().x(), labelBaseline}, size, options);
        }
      }
      painter.fillPath(*cell.fillPath, stateColor);
      // The index is compared as a signed number, so a negative one, or one past the last cell,
      // outlines nothing.
      if (!summary && progress && progress->currentSectorIndex &&
          *progress->currentSectorIndex == static_cast<std::int64_t>(i) && cell.outlinePath) {
        painter.save();
        painter.strokePath(*cell.outlinePath, QPen(QColor::fromRgba(overlay_colors::kAccent), cell.outlineWidth));
        painter.restore();
      }
    }
  }

  // The readout beside the cells.
  std::optional<QString> label;
  std::optional<QString> value;
  std::optional<QColor> color;
  bool labelInModeColour = true;
  // Holding the result needs both its label and its delta; if either is missing, the readout falls
  // through to the running sector.
  const bool latestResult = progress && progress->holdLatestResult && nonEmpty(comparison.latestSectorLabel) &&
                            nonEmpty(comparison.latestDelta);
  // The colour of the last sector that is not pending.
  const auto lastResultColour = [&] {
    // Searched from the end: with offTarget, sessionBest, pending the result is the sessionBest
    // colour.
    for (auto it = comparison.states.rbegin(); it != comparison.states.rend(); ++it) {
      if (*it != SessionVideoSectorStatus::pending) return sectorStatusColor(*it);
    }
    return sectorStatusColor(SessionVideoSectorStatus::pending);
  };
  // The order of these branches sets the priority: summary, no progress, held result, running
  // sector. A summary without a total leaves the readout empty.
  if (summary) {
    if (comparison.lapSummaryTotalDelta) {
      label = QStringLiteral("Δ");
      value = QString::fromStdString(*comparison.lapSummaryTotalDelta);
      color = OverlayPaintContext::deltaColor(*value);
    }
    labelInModeColour = false;
  } else if (!progress) {
    if (comparison.latestSectorLabel) label = QString::fromStdString(*comparison.latestSectorLabel);
    if (comparison.latestDelta) value = QString::fromStdString(*comparison.latestDelta);
    color = lastResultColour();
    labelInModeColour = false;
  } else if (latestResult) {
    label = (QString::fromStdString(*comparison.latestSectorLabel) + QStringLiteral(" Δ")).trimmed();
    value = QString::fromStdString(*comparison.latestDelta);
    // The status recorded with the progress wins; the scan of the states is the fallback.
    color = progress->latestCompletedStatus ? sectorStatusColor(*progress->latestCompletedStatus) : lastResultColour();
  } else {
    if (progress->currentSectorLabel) label = QString::fromStdString(*progress->currentSectorLabel);
    if (progress->currentSectorElapsed) value = QString::fromStdString(*progress->currentSectorElapsed);
    color = QColor::fromRgba(overlay_colors::kAccent);
  }

  const double x = grid.x(545.5);
  if (label && !label->isEmpty()) {
    OverlayTextOptions options = atBaseline;
    options.center = true;
    if (labelInModeColour) options.color = color;
    context.drawLabel(*label, {x, labelBaseline}, labelSize, options);
  }
  if (!value || value->isEmpty()) return;
  // Counts code points, not UTF-16 units, so a character stored as a surrogate pair is not counted
  // twice.
  const double codePoints = static_cast<double>(value->toUcs4().size());
  // Up to six characters keep the full size; eight give 6 / 8, so 26 becomes 19.5.
  const double lengthFactor = std::min(6.0 / std::max(codePoints, 1.0), 1.0);
  double size = 26 * grid.c * lengthFactor;
  // 121 units is the space from the divider to the right edge, less two size units on either side.
  const double room = std::max(121 * grid.a - 4 * grid.c, 0.0);
  const double width = context.measure(*value, size);
  if (width > room && width > 0) size = size * room / width;
  OverlayTextOptions options = atBaseline;
  options.center = true;
  options.color = color;
  context.drawValue(*value, {x, grid.y(63)}, size, options);
}

}  // namespace quorvane::video_overlay
