/*
 * Shows a session's route or one lap on a track map, or a notice when the outline is empty. Inputs
 * flow through rebuildOutline, which picks the line to draw, then listenToCar, which tracks the
 * moving sample, then refresh, which settles the follow position, satellite mode and visible page.
 * Painting reads the current outline and car value each time, so a car move needs only a repaint.
 * Listener ids belong to the notifier that issued them, so the old notifier is kept until its
 * listener is removed.
 */
#include "desktop/features/track_map/session_route_map.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>

#include "core/features/tracks/domain/track_travel_direction.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/features/track_map/map_camera.h"
#include "desktop/features/track_map/map_tile_loader.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/track_travel_arrow.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace session_route_map {

const AppLogger& mapLog() { return AppLog::of("desktop.video_sync.map"); }

}  // namespace session_route_map

using namespace session_route_map;

void SyncRoutePainter::paint(QPainter& p, const MapProjection& projection) const {
  if (!outline || outline->size() < 2) return;
  QPolygonF line;
  // The same view points in a second form, for the travel direction. Working in view pixels makes
  // the direction follow the map's turn and keeps the marks the same size at every zoom.
  std::vector<TrackPicturePoint> points;
  line.reserve(static_cast<qsizetype>(outline->size()));
  points.reserve(outline->size());
  for (const auto& point : *outline) {
    const QPointF at = projection.project(point);
    line << at;
    points.push_back({at.x(), at.y()});
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QColor route = routeColour;
  // Scales the colour's own alpha, so an already translucent colour stays proportionally lighter.
  route.setAlphaF(route.alphaF() * 0.85f);
  p.setPen(QPen(route, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(line);
  const QPointF start = line.front();
  const auto unit = trackTravelUnitAt(points, {start.x(), start.y()});
  // A quarter turn of the travel direction: heading (1, 0) gives (0, 1), a vertical line across a
  // horizontal route. Without a direction the line is drawn vertically and the arrowhead is left
  // out.
  const QPointF normal = unit ? QPointF(-unit->y, unit->x) : QPointF(0, 1);
  p.setPen(QPen(markerColour, 2.5, Qt::SolidLine, Qt::SquareCap));
  p.drawLine(start - 7 * normal, start + 7 * normal);
  if (unit) paintTrackTravelArrow(p, start, markerColour, QPointF(unit->x, unit->y));
  p.restore();
}

void SyncCarDotPainter::paint(QPainter& p, const MapProjection& projection) const {
  if (!sample || !sample->latitude() || !sample->longitude()) return;
  const QPointF at = projection.project(*sample->latitude(), *sample->longitude());
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The larger disc goes first; the 5 px dot then covers its middle and leaves a 2 px ring.
  p.setBrush(ringColour);
  p.drawEllipse(at, 7, 7);
  p.setBrush(dotColour);
  p.drawEllipse(at, 5, 5);
  p.restore();
}

// The map, the notice and the stack must exist before the last three calls, which use them.
// listenToCar runs before refresh because refresh reads the follow position it sets.
SessionRouteMap::SessionRouteMap(SessionRouteMapInputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)) {
  setObjectName(in_.key);
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  map_ = new DesktopTrackMap(in_.tileOrigin.value_or(configuredMapTileOrigin()), this);
  map_->setObjectName(in_.key + QStringLiteral("-map"));
  connect(map_, &DesktopTrackMap::satelliteToggled, this, [this](bool shown) {
    // The callback is looked up in the current inputs on each toggle, so setInputs can replace it
    // without reconnecting.
    if (in_.onSatelliteChanged) in_.onSatelliteChanged(shown);
  });
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("session-route-map-notice"));
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setTextFormat(Qt::PlainText);
  notice_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  notice_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  stack_->addWidget(map_);
  stack_->addWidget(notice_);
  // Reads the outline, inputs and theme at paint time, so this one painter stays valid across
  // setInputs.
  map_->setLayerPainter([this](QPainter& painter, const MapProjection& projection) {
    const auto& colors = desktopTheme().colors();
    QColor route = map_->satellite() ? colors.text : colors.mutedText;
    SyncRoutePainter{outline_, route, colors.tertiary}.paint(painter, projection);
    if (in_.car) SyncCarDotPainter{in_.car->value(), colors.primary, colors.surface}.paint(painter, projection);
  });
  rebuildOutline();
  listenToCar(nullptr);
  refresh();
}

// The notifiers are shared and may outlive this widget, so its listeners are taken off them here.
SessionRouteMap::~SessionRouteMap() {
  if (in_.car) in_.car->removeListener(carListener_);
  if (followedTarget_) followedTarget_->removeListener(followListener_);
  ownFollow_.dispose();
}

void SessionRouteMap::setInputs(SessionRouteMapInputs inputs) {
  // The old car is held here because its listener can only be removed from it, and in_ is about to
  // be overwritten.
  const auto previousCar = in_.car;
  in_ = std::move(inputs);
  rebuildOutline();
  if (in_.car != previousCar) listenToCar(previousCar);
  refresh();
}

void SessionRouteMap::rebuildOutline() {
  // Without built_, a first call with no samples and no lap would match the initial null pointers
  // and return before the map was given an outline. Holding the built lap also keeps its address
  // from being reused by a different one.
  if (built_ && in_.samples == builtSamples_ && in_.lap == builtLap_) return;
  built_ = true;
  builtSamples_ = in_.samples;
  builtLap_ = in_.lap;
  if (!in_.samples) {
    outline_ = emptyTrackOutline();
  } else if (in_.lap) {
    // Kept for the run: a reopen of an unchanged session finds the outline it drew before.
    outline_ = KeptTrackOutlines::shared().closed(*in_.samples, in_.lap->startedAtMs, in_.lap->endedAtMs);
  } else {
    outline_ = decimateRouteTrace(KeptTrackOutlines::shared().openRouteTrace(*in_.samples, in_.durationMs));
  }
  if (!outline_) outline_ = emptyTrackOutline();
  ++outlineBuilds_;
  mapLog().trace("sync route outline rebuilt",
                 LogFields{{"samples", static_cast<std::int64_t>(in_.samples ? in_.samples->size() : 0)},
                           {"points", static_cast<std::int64_t>(outline_->size())},
                           {"source", std::string(in_.lap ? "lap" : "session")}});
  map_->setOutline(outline_);
}

void SessionRouteMap::listenToCar(const std::shared_ptr<SessionRouteCar>& previous) {
  // Must run before carListener_ is overwritten below, or the old id would be lost.
  if (previous) previous->removeListener(carListener_);
  if (in_.car) {
    // The callback holds a guarded pointer, which becomes null if the widget is destroyed, rather
    // than a bare this.
    QPointer<SessionRouteMap> self(this);
    carListener_ = in_.car->addListener([self] {
      if (self) self->carMoved();
    });
  }
  // Called directly so that the car's present value, or the lack of a car, takes effect without
  // waiting for a move.
  carMoved();
}

// ownFollow_ is kept current even while the caller's target is followed, so refresh can fall back
// to it at once. The map is repainted either way, since the dot moves even when the view does not
// follow it.
void SessionRouteMap::carMoved() {
  const auto sample = in_.car ? in_.car->value() : std::nullopt;
  if (sample && sample->latitude() && sample->longitude()) {
    ownFollow_.set(TrackOutlinePoint{*sample->latitude(), *sample->longitude()});
  } else {
    ownFollow_.set(std::nullopt);
  }
  if (followingOwn_) map_->setFollowPosition(ownFollow_.value());
  map_->update();
}

void SessionRouteMap::followChanged() {
  if (followedTarget_) map_->setFollowPosition(followedTarget_->value());
}

void SessionRouteMap::refresh() {
  // The caller's follow target, else the car's position when there is a car, else nothing.
  if (followedTarget_ != in_.followTarget) {
    if (followedTarget_) followedTarget_->removeListener(followListener_);
    followedTarget_ = in_.followTarget;
    if (followedTarget_) {
      QPointer<SessionRouteMap> self(this);
      followListener_ = followedTarget_->addListener([self] {
        if (self) self->followChanged();
      });
    }
  }
  // Depends on the swap above. From here on carMoved may steer the map only if no caller's target
  // is set.
  followingOwn_ = !followedTarget_ && in_.car;
  if (followedTarget_) {
    map_->setFollowPosition(followedTarget_->value());
  } else {
    map_->setFollowPosition(followingOwn_ ? ownFollow_.value() : std::nullopt);
  }
  map_->setSatellite(in_.satellite);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  notice_->setText(in_.noRouteText.value_or(QString::fromUtf8(texts->videoSyncMapUnavailable().data(),
                                                              static_cast<qsizetype>(texts->videoSyncMapUnavailable().size()))));
  // The cast gives both branches the common type QWidget*, which the two unrelated pointers lack.
  stack_->setCurrentWidget(showsNoRouteNotice() ? static_cast<QWidget*>(notice_) : map_);
  map_->update();
}

bool SessionRouteMap::showsNoRouteNotice() const { return !outline_ || outline_->empty(); }

QString SessionRouteMap::noticeText() const { return notice_->text(); }

void SessionRouteMap::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The text lookup starts from this widget, so a new parent can change which texts apply.
  if (event->type() == QEvent::ParentChange) refresh();
}

}  // namespace quorvane::desktop
