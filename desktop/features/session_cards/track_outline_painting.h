#pragma once

// The drawn outline of a track in a small picture: the fitted, turned outline, the start/finish tick, the
// travel arrow and, on request, the catalogue's corner names in pills that avoid each other and the line.

#include <QColor>
#include <QSizeF>
#include <QString>
#include <vector>

#include "core/features/tracks/domain/track_named_corner.h"
#include "core/features/tracks/domain/track_outline.h"

class QPainter;

namespace quorvane::desktop {

struct TrackOutlinePaintColours {
  QColor outline;
  QColor tick;  // the start/finish tick and the travel arrow
  QColor labelText;
  QColor labelBackground;

  bool operator==(const TrackOutlinePaintColours&) const = default;

  // The theme's: the tertiary accent for the line, the main text colour for marks and label text, the
  // surface at 82 % behind labels.
  static TrackOutlinePaintColours fromTheme();
};

struct TrackOutlinePaintStyle {
  double strokeWidth = 3;
  double tickHalfLength = 6;
  double tickWidth = 2;
};

// "T" and the official turn number, else the corner's name.
QString trackCornerLabelText(const TrackNamedCorner& corner);

// Paints an outline of at least two points into (0, 0, size); does nothing with fewer.
void paintTrackOutline(QPainter& painter, QSizeF size, const std::vector<TrackOutlinePoint>& outline,
                       const std::vector<TrackNamedCorner>& corners, const TrackOutlinePaintColours& colours,
                       const TrackOutlinePaintStyle& style = {});

}  // namespace quorvane::desktop
