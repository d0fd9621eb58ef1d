#pragma once

// Where a session was driven, on the desktop track map: the whole session's route (thinned to at most 601
// points) or the closed outline of one chosen lap, with a short line across the start and an arrowhead in the
// direction of travel, and a car dot on the GPS sample under the playhead that the map follows. A session
// without a usable route shows a short notice in the map's place. The session page's sync tab and its track
// map card show it.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/tracks/domain/track_outline.h"
#include "core/platform/values/value_notifier.h"

class QLabel;
class QPainter;
class QStackedLayout;

namespace quorvane::desktop {

class DesktopTrackMap;
class MapProjection;

using SessionRouteCar = ValueNotifier<std::optional<samples::SessionGpsSample>>;
using SessionRouteFollow = ValueNotifier<std::optional<TrackOutlinePoint>>;

struct SessionRouteMapInputs {
  samples::GpsSampleListPtr samples;
  // The end of the route window: the session's stop time less its start time.
  std::int64_t durationMs = 0;
  // The chosen lap; its outline replaces the whole route.
  std::shared_ptr<const SessionLapSummary> lap;
  // The GPS sample under the playhead; none: no car dot.
  std::shared_ptr<SessionRouteCar> car;
  // The position the map follows; none: the car.
  std::shared_ptr<SessionRouteFollow> followTarget;
  bool satellite = true;
  std::function<void(bool)> onSatelliteChanged;
  // None: "No GPS route for this session".
  std::optional<QString> noRouteText;
  QString key = QStringLiteral("session-route-map");
  // The imagery host; the configured one when none.
  std::optional<QString> tileOrigin;
};

// The route with its start line and the arrowhead of the direction of travel.
struct SyncRoutePainter {
  TrackOutline outline;
  QColor routeColour;
  QColor markerColour;

  void paint(QPainter& painter, const MapProjection& projection) const;
};

// A disc of the dot colour on a ring of the ring colour, at the sample's position; nothing without one.
struct SyncCarDotPainter {
  std::optional<samples::SessionGpsSample> sample;
  QColor dotColour;
  QColor ringColour;

  void paint(QPainter& painter, const MapProjection& projection) const;
};

class SessionRouteMap final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionRouteMap(SessionRouteMapInputs inputs, QWidget* parent = nullptr);
  ~SessionRouteMap() override;

  // New inputs: the outline is rebuilt only for another samples list or lap (by identity).
  void setInputs(SessionRouteMapInputs inputs);

  const TrackOutline& outline() const { return outline_; }
  bool showsNoRouteNotice() const;
  QString noticeText() const;
  DesktopTrackMap* map() const { return map_; }
  // The position followed when the caller gives no follow target: the car's.
  const SessionRouteFollow& ownFollow() const { return ownFollow_; }
  int outlineBuilds() const { return outlineBuilds_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuildOutline();
  void listenToCar(const std::shared_ptr<SessionRouteCar>& previous);
  void carMoved();
  void followChanged();
  void refresh();

  SessionRouteMapInputs in_;
  samples::GpsSampleListPtr builtSamples_;
  std::shared_ptr<const SessionLapSummary> builtLap_;
  bool built_ = false;
  TrackOutline outline_ = emptyTrackOutline();
  SessionRouteFollow ownFollow_;
  ValueNotifier<std::optional<samples::SessionGpsSample>>::ListenerId carListener_ = 0;
  std::shared_ptr<SessionRouteFollow> followedTarget_;
  SessionRouteFollow::ListenerId followListener_ = 0;
  bool followingOwn_ = false;
  int outlineBuilds_ = 0;
  QStackedLayout* stack_ = nullptr;
  DesktopTrackMap* map_ = nullptr;
  QLabel* notice_ = nullptr;
};

}  // namespace quorvane::desktop
