#include "desktop/features/session_cards/track_outline_painting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "core/features/tracks/domain/corner_label_placement.h"
#include "core/features/tracks/domain/track_outline_fit.h"
#include "core/features/tracks/domain/track_travel_direction.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/track_travel_arrow.h"

namespace quorvane::desktop {
namespace track_outline_painting {
namespace {

constexpr double kFitMargin = 12;
constexpr double kLabelPixelSize = 9.5;

// Corner names keep one size whatever the user's text scale, so they fit the picture they label.
QFont cornerLabelFont() {
  return desktopTheme().fontOfSize(kLabelPixelSize / DesktopTheme::systemTextScale(), 700,
                                   QStringLiteral("JetBrainsMono"));
}

void paintCornerLabels(QPainter& painter, QSizeF size, const std::vector<TrackPicturePoint>& projected,
                       const std::vector<TrackNamedCorner>& corners, const TrackOutlineViewportFit& viewport,
                       const TrackOutlinePaintColours& colours) {
  const QFont font = cornerLabelFont();
  const QFontMetricsF metrics(font);
  std::vector<QString> texts;
  std::vector<LabelBox> requests;
  for (const auto& corner : corners) {
    const QString text = trackCornerLabelText(corner);
    const auto anchor = viewport.project(corner.latitude, corner.longitude);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    texts.push_back(text);
    requests.push_back({anchor.x, anchor.y, textSize.width() + 8, textSize.height() + 3});
  }
  const auto placed = placeCornerLabels({0, 0, size.width(), size.height()}, requests, projected);
  painter.save();
  painter.setFont(font);
  painter.setLayoutDirection(Qt::LeftToRight);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (!placed[i]) continue;
    const QRectF pill(placed[i]->x, placed[i]->y, placed[i]->width, placed[i]->height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.labelBackground);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(colours.labelText);
    // Plain text: a catalogue name is never read as markup.
    painter.drawText(QPointF(pill.x() + 4, pill.y() + 1.5 + metrics.ascent()), texts[i]);
  }
  painter.restore();
}

}  // namespace
}  // namespace track_outline_painting

using namespace track_outline_painting;

TrackOutlinePaintColours TrackOutlinePaintColours::fromTheme() {
  const auto& c = desktopTheme().colors();
  QColor background = c.surface;
  background.setAlphaF(0.82f);
  return {c.tertiary, c.text, c.text, background};
}

QString trackCornerLabelText(const TrackNamedCorner& corner) {
  if (corner.turn) return QStringLiteral("T") + QString::fromStdString(*corner.turn);
  return QString::fromStdString(corner.name);
}

void paintTrackOutline(QPainter& painter, QSizeF size, const std::vector<TrackOutlinePoint>& outline,
                       const std::vector<TrackNamedCorner>& corners, const TrackOutlinePaintColours& colours,
                       const TrackOutlinePaintStyle& style) {
  if (outline.size() < 2) return;
  const auto viewport =
      TrackOutlineBestFit::fromOutline(outline).fitViewport(size.width(), size.height(), kFitMargin);
  std::vector<TrackPicturePoint> projected;
  projected.reserve(outline.size());
  QPolygonF line;
  line.reserve(static_cast<qsizetype>(outline.size()));
  for (const auto& p : outline) {
    projected.push_back(viewport.project(p.latitude, p.longitude));
    line.append(QPointF(projected.back().x, projected.back().y));
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(colours.outline, style.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(line);

  const QPointF start = line.front();
  const auto unit = trackTravelUnitAt(projected, projected.front());
  const QPointF across = unit ? QPointF(-unit->y, unit->x) : QPointF(0, 1);
  painter.setPen(QPen(colours.tick, style.tickWidth, Qt::SolidLine, Qt::SquareCap));
  painter.drawLine(start - style.tickHalfLength * across, start + style.tickHalfLength * across);
  if (unit) paintTrackTravelArrow(painter, start, colours.tick, QPointF(unit->x, unit->y));
  if (!corners.empty()) paintCornerLabels(painter, size, projected, corners, viewport, colours);
  painter.restore();
}

}  // namespace quorvane::desktop
