#pragma once

// The kinds that lay out names and dates: the track/date pill or card, and the intro title card of an
// exported video. The texts come formatted; these painters only place them.

#include <QString>
#include <QStringList>

#include <functional>

#include "core/features/video_overlay/domain/session_video_overlay_frame.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"
#include "overlay/painters/overlay_paint_context.h"

namespace quorvane::video_overlay {

// A title wider than `maxWidth` split at the word boundary that makes its longer line shortest (the earlier
// split on a tie); one line when it fits or has fewer than two words. Lines may still be too wide.
QStringList balancedTitleLines(const QString& text, const std::function<double(const QString&)>& measure,
                               double maxWidth);

class TrackDateOverlayPainter {
 public:
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoOverlayFrame& frame, const video_overlay::SessionVideoTrackDateText* text) const;
};

class IntroTitleOverlayPainter {
 public:
  // Drawn through a layer at `opacity`; nothing at 0.
  void drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                  const video_overlay::SessionVideoIntroTitleText* text, double opacity) const;
};

}  // namespace quorvane::video_overlay
