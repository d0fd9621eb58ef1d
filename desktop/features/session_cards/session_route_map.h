#pragma once

// Where a session was driven, on the interactive track map: the whole route (thinned for the map) or one
// lap's closed outline, with a stroke across the start, the direction of travel and a car dot at the GPS
// sample under the playhead, which the map follows. A notice takes the map's place without a usable route.
// The outline is rebuilt only when the rows or the lap are other ones. Main loop only.

#include <QWidget>

#include <functional>
#include <optional>

#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/track_outline.h"

class QLabel;

namespace quorvane::desktop {

class DesktopTrackMap;

struct SessionRouteMapInputs {
  samples::GpsSampleListPtr samples;
  // The end of the route window (the session's stop minus its start).
  std::int64_t durationMs = 0;
  // With a lap: that lap's closed outline instead of the whole route.
  std::optional<SessionLapSummary> lap;
  bool satellite = true;
  std::function<void(bool)> onSatelliteChanged;
  // The notice without a route; none: "No GPS route for this session".
  std::optional<QString> noRouteText;
};

class SessionRouteMap final : public QWidget {
  Q_OBJECT

 public:
  // `tileOrigin`: the imagery host; tests and pictures point it at a loopback server or leave it empty.
  SessionRouteMap(SessionRouteMapInputs inputs, const QString& tileOrigin, QWidget* parent = nullptr);

  void setInputs(SessionRouteMapInputs inputs);
  // The sample under the playhead, or none; the map follows its position while it has both coordinates.
  void setCar(std::optional<samples::SessionGpsSample> car);

  const TrackOutline& outline() const { return outline_; }
  int outlineBuilds() const { return builds_; }
  bool showsNoRouteNotice() const;
  QString noticeText() const;
  const std::optional<TrackOutlinePoint>& followTarget() const { return follow_; }
  DesktopTrackMap* map() const { return map_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuildOutline();
  void applyTexts();

  SessionRouteMapInputs inputs_;
  samples::GpsSampleListPtr builtSamples_;
  std::optional<SessionLapSummary> builtLap_;
  bool built_ = false;
  TrackOutline outline_ = emptyTrackOutline();
  int builds_ = 0;
  std::optional<samples::SessionGpsSample> car_;
  std::optional<TrackOutlinePoint> follow_;
  DesktopTrackMap* map_ = nullptr;
  QLabel* notice_ = nullptr;
};

}  // namespace quorvane::desktop
