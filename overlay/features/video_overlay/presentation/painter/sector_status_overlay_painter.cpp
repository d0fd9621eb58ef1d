/*
 * Paints the sector cells and the readout to their right, with drawChrome supplying the panel and
 * the divider between the two. Both methods place things through SectorGrid, so values land where
 * the chrome expects them at whatever size the widget has. drawValues first settles whether the
 * frame is a lap summary, then draws the cells, then picks the readout's label, value and colour
 * from one of three sources and fits the value into the space right of the divider.
 */
#include "overlay/features/video_overlay/presentation/painter/sector_status_overlay_painter.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <optional>

namespace quorvane::video_overlay {

using session::SessionVideoSectorStatus;

QColor sectorStatusColor(SessionVideoSectorStatus status) {
  switch (status) {
    case SessionVideoSectorStatus::pending: return QColor::fromRgba(0xFF141A20);
    case SessionVideoSectorStatus::offTarget: return QColor::fromRgba(overlay_colors::kAmber);
    case SessionVideoSectorStatus::sessionBest: return QColor::fromRgba(overlay_colors::kGain);
    case SessionVideoSectorStatus::allTimeBest: return QColor::fromRgba(overlay_colors::kPurple);
  }
  // A value outside the enumerators gets the pending colour.
  return QColor::fromRgba(0xFF141A20);
}

namespace {

// The design grid of one widget rect.
struct SectorGrid {
  // Positions stretch with each axis, while text sizes, strokes and radii use the smaller unit so
  // that they are not distorted. A 1212 × 84 rect gives a = 2, b = 1 and c = 1.
  QRectF rect;
  double a;  // horizontal unit
  double b;  // vertical unit
  double c;  // size unit

  explicit SectorGrid(const QRectF& r)
      : rect(r), a(r.width() / 606.0), b(r.height() / 84.0), c(std::min(r.width() / 606.0, r.height() / 84.0)) {}
  double x(double k) const { return rect.left() + k * a; }
  double y(double k) const { return rect.top() + k * b; }
};

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

void SectorStatusOverlayPainter::drawChrome(const OverlayPaintContext& context,
                                            const SessionVideoLayoutWidget& widget) const {
  const SectorGrid grid(context.rectOf(widget));
  context.fillBackground(grid.rect, widget.background, 13 * grid.c);
  // Stops for a rect without a usable size, NaN included, before a pen is made from it.
  if (!(grid.c > 0)) return;
  QPainter& painter = context.painter();
  painter.save();
  // The flat cap ends the line exactly at 20 and 65; Qt's default square cap would lengthen it by
  // half the pen width at both ends.
  painter.setPen(QPen(QColor::fromRgba(overlay_colors::kPanelBorder), 2 * grid.c, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(QPointF(grid.x(485), grid.y(20)), QPointF(grid.x(485), grid.y(65)));
  painter.restore();
}

void SectorStatusOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                            const session::SessionVideoOverlayFrame& frame) const {
  const SectorGrid grid(context.rectOf(widget));
  const auto& comparison = frame.sectorComparisons.sessionBestSlot;
  const auto& progress = frame.sectorProgress;
  const std::size_t n = comparison.states.size();
  // A summary needs at least one cell to carry the deltas. It replaces the label above the row and
  // turns off the current-sector outline.
  const bool summary = n >= 1 && !comparison.lapSummaryDeltas.empty();
  // Without a panel behind it, the text is outlined.
  const bool outlined = !widget.background.visible;
  const double labelSize = 18 * grid.c;
  const double labelBaseline = grid.y(33);
  const double x0 = grid.x(25);
  const double x1 = grid.x(460);

  OverlayTextOptions atBaseline;
  atBaseline.baseline = true;
  atBaseline.outlined = outlined;

  if (!summary && !comparison.label.empty()) {
    context.drawLabel(QString::fromStdString(comparison.label), {x0, labelBaseline}, labelSize, atBaseline);
  }

  if (n >= 1) {
    const double h = std::max(12 * grid.b, 0.0);
    const double rowWidth = std::max(x1 - x0, 0.0);
    if (h > 0 && rowWidth > 0) {
      // The cap keeps the gaps together below half the row, however many sectors there are. At
      // design size with three sectors the row is 435 wide, the gap 6 and each cell (435 - 12) / 3
      // = 141.
      const double gap = n == 1 ? 0.0 : std::min(6 * grid.c, rowWidth / (2.0 * static_cast<double>(n)));
      const double width = std::max((rowWidth - static_cast<double>(n - 1) * gap) / static_cast<double>(n), 0.0);
      const double top = grid.y(46);
      const double valueSize = 20 * grid.c;
      QPainter& painter = context.painter();
      for (std::size_t i = 0; i < n; ++i) {
        const double x = x0 + static_cast<double>(i) * (gap + width);
        // The last cell runs up to x1 instead of taking the computed width, so rounding cannot
        // leave the row short.
        const double cellWidth = i + 1 == n ? std::max(x1 - x, 0.0) : width;
        const double radius = std::min(3 * grid.c, std::min(cellWidth, h) / 2);
        const QColor stateColor = sectorStatusColor(comparison.states[i]);
        if (summary) {
          // There may be fewer deltas than states, and an entry may be empty; both cases show
          // "--".
          const auto& entry = i < comparison.lapSummaryDeltas.size() ? comparison.lapSummaryDeltas[i] : std::nullopt;
          const QString text = entry ? QString::fromStdString(*entry) : QStringLiteral("--");
          const double room = std::max(cellWidth - 2 * grid.c, 0.0);
          const double measured = context.measure(text, valueSize);
          // Text scales down in proportion to its excess: 150 measured in a room of 139 turns size
          // 20 into about 18.5. A cell narrower than its margins gives a size of zero or less, and
          // the text is then left out.
          const double size = measured > room ? (measured > 0 ? valueSize * (cellWidth - 2 * grid.c) / measured : 0)
                                              : valueSize;
          if (size > 0) {
            OverlayTextOptions options = atBaseline;
            options.center = true;
            options.color = text == QStringLiteral("--") ? QColor::fromRgba(overlay_colors::kLabel) : stateColor;
            context.drawText(text, {x + cellWidth / 2, labelBaseline}, size, options);
          }
        }
        const QRectF cell(x, top, cellWidth, h);
        if (cellWidth > 0) {
          QPainterPath path;
          path.addRoundedRect(cell, radius, radius);
          painter.fillPath(path, stateColor);
        }
        // The index is compared as a signed 64-bit value, so a negative or too large one simply
        // marks no cell.
        if (!summary && progress.currentSectorIndex && *progress.currentSectorIndex == static_cast<std::int64_t>(i)) {
          const double side = std::min(cellWidth, h);
          // The outline is inset by half its stroke, so its outer edge meets the cell's edge. For
          // a 141 × 12 cell at design size the stroke is 2, the inset 1 and the inner radius 3 - 1
          // = 2.
          const double stroke = std::min(2 * grid.c, 0.4 * side);
          const double d = std::min(stroke / 2, side / 2);
          const QRectF inner = cell.adjusted(d, d, -d, -d);
          if (inner.width() > 0 && inner.height() > 0) {
            const double r = std::max(radius - d, 0.0);
            QPainterPath outline;
            outline.addRoundedRect(inner, r, r);
            painter.save();
            painter.strokePath(outline, QPen(QColor::fromRgba(overlay_colors::kAccent), stroke));
            painter.restore();
          }
        }
      }
    }
  }

  // The readout beside the cells.
  std::optional<QString> label;
  std::optional<QString> value;
  std::optional<QColor> color;
  // Tells whether the label shares the value's colour; in a summary it keeps the default label
  // colour.
  bool labelInModeColour = true;
  // Both texts must be there for the held result to show; otherwise the readout goes on with the
  // running sector.
  const bool latestResult = progress.holdLatestResult && nonEmpty(comparison.latestSectorLabel) &&
                            nonEmpty(comparison.latestDelta);
  if (summary) {
    // A summary without a total leaves the readout blank and does not fall through to the current
    // sector.
    if (comparison.lapSummaryTotalDelta) {
      label = QStringLiteral("Δ");
      value = QString::fromStdString(*comparison.lapSummaryTotalDelta);
      color = OverlayPaintContext::deltaColor(*value);
    }
    labelInModeColour = false;
  } else if (latestResult) {
    label = (QString::fromStdString(*comparison.latestSectorLabel) + QStringLiteral(" Δ")).trimmed();
    value = QString::fromStdString(*comparison.latestDelta);
    std::optional<SessionVideoSectorStatus> status = progress.latestCompletedStatus;
    if (!status) {
      status = SessionVideoSectorStatus::pending;
      // Without a reported status, the last cell that is not pending gives the colour; if there is
      // none, pending stays.
      for (auto it = comparison.states.rbegin(); it != comparison.states.rend(); ++it) {
        if (*it != SessionVideoSectorStatus::pending) {
          status = *it;
          break;
        }
      }
    }
    color = sectorStatusColor(*status);
  } else {
    if (progress.currentSectorLabel) label = QString::fromStdString(*progress.currentSectorLabel);
    if (progress.currentSectorElapsed) value = QString::fromStdString(*progress.currentSectorElapsed);
    color = QColor::fromRgba(overlay_colors::kAccent);
  }

  // Halfway between the divider at 485 and the right edge at 606. The 121 used for the room below
  // is the distance between those two.
  const double x = grid.x(545.5);
  if (label && !label->isEmpty()) {
    OverlayTextOptions options = atBaseline;
    options.center = true;
    if (labelInModeColour) options.color = color;
    context.drawLabel(*label, {x, labelBaseline}, labelSize, options);
  }
  if (!value || value->isEmpty()) return;
  // Counts code points, so a surrogate pair is one character. Up to six keep the full size; eight
  // give 6 / 8 = 0.75, or 19.5 instead of 26 at design size.
  const double codePoints = static_cast<double>(value->toUcs4().size());
  const double lengthFactor = std::min(6.0 / std::max(codePoints, 1.0), 1.0);
  double size = 26 * grid.c * lengthFactor;
  const double room = std::max(121 * grid.a - 4 * grid.c, 0.0);
  const double width = context.measure(*value, size);
  // The length factor is only an estimate, so the measured width has the last word: at design size
  // the room is 121 - 4 = 117.
  if (width > room && width > 0) size = size * room / width;
  OverlayTextOptions options = atBaseline;
  options.center = true;
  options.color = color;
  context.drawValue(*value, {x, grid.y(63)}, size, options);
}

}  // namespace quorvane::video_overlay
