#include "desktop/features/session_cards/session_route_map.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/features/tracks/domain/track_travel_direction.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/track_map/desktop_track_map.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/track_travel_arrow.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

void paintSyncRoute(QPainter& painter, const std::vector<TrackOutlinePoint>& outline, const MapProjection& projection,
                    QColor route, const QColor& marker) {
  if (outline.size() < 2) return;
  std::vector<TrackPicturePoint> points;
  points.reserve(outline.size());
  QPainterPath path;
  for (const auto& point : outline) {
    const QPointF at = projection.project(point);
    points.push_back({at.x(), at.y()});
    if (path.isEmpty()) {
      path.moveTo(at);
    } else {
      path.lineTo(at);
    }
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  route.setAlphaF(0.85f);
  painter.setPen(QPen(route, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  // A stroke across the start, and the arrowhead of the direction of travel just ahead of it.
  const QPointF start(points.front().x, points.front().y);
  const auto unit = trackTravelUnitAt(points, points.front());
  const QPointF normal = unit ? QPointF(-unit->y, unit->x) : QPointF(0, 1);
  painter.setPen(QPen(marker, 2.5, Qt::SolidLine, Qt::SquareCap));
  painter.drawLine(start - 7 * normal, start + 7 * normal);
  if (unit) paintTrackTravelArrow(painter, start, marker, QPointF(unit->x, unit->y));
  painter.restore();
}

void paintSyncCar(QPainter& painter, const std::optional<samples::SessionGpsSample>& car,
                  const MapProjection& projection, const QColor& dot, const QColor& ring) {
  if (!car || !car->latitude() || !car->longitude()) return;
  const QPointF at = projection.project(*car->latitude(), *car->longitude());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ring);
  painter.drawEllipse(at, 7, 7);
  painter.setBrush(dot);
  painter.drawEllipse(at, 5, 5);
  painter.restore();
}

}  // namespace

SessionRouteMap::SessionRouteMap(SessionRouteMapInputs inputs, const QString& tileOrigin, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  map_ = new DesktopTrackMap(tileOrigin, this);
  map_->setLayerPainter([this](QPainter& painter, const MapProjection& projection) {
    const auto& c = desktopTheme().colors();
    paintSyncRoute(painter, *outline_, projection, map_->satellite() ? c.text : c.mutedText, c.tertiary);
    paintSyncCar(painter, car_, projection, c.primary, c.surface);
  });
  connect(map_, &DesktopTrackMap::satelliteToggled, this, [this](bool shown) {
    if (inputs_.onSatelliteChanged) inputs_.onSatelliteChanged(shown);
  });
  layout->addWidget(map_, 1);
  notice_ = new QLabel(this);
  notice_->setObjectName(QStringLiteral("desktop-video-sync-map-notice"));
  notice_->setTextFormat(Qt::PlainText);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  notice_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  layout->addWidget(notice_, 1);
  setInputs(std::move(inputs));
}

void SessionRouteMap::setInputs(SessionRouteMapInputs inputs) {
  inputs_ = std::move(inputs);
  rebuildOutline();
  map_->setSatellite(inputs_.satellite);
  const bool route = outline_->size() >= 2;
  map_->setVisible(route);
  notice_->setVisible(!route);
  applyTexts();
}

void SessionRouteMap::rebuildOutline() {
  if (built_ && inputs_.samples == builtSamples_ && inputs_.lap == builtLap_) return;
  built_ = true;
  builtSamples_ = inputs_.samples;
  builtLap_ = inputs_.lap;
  if (!builtSamples_) {
    outline_ = emptyTrackOutline();
  } else if (builtLap_) {
    outline_ = TrackOutlineBuilder::build(*builtSamples_, builtLap_->startedAtMs, builtLap_->endedAtMs);
  } else {
    outline_ = decimateRouteTrace(TrackOutlineBuilder::buildOpenRouteTrace(*builtSamples_, inputs_.durationMs));
  }
  ++builds_;
  AppLog::of("desktop.video_sync.map")
      .trace("sync route outline rebuilt",
             {{"samples", static_cast<std::int64_t>(builtSamples_ ? builtSamples_->size() : 0)},
              {"points", static_cast<std::int64_t>(outline_->size())},
              {"source", builtLap_ ? "lap" : "session"}});
  map_->setOutline(outline_);
  map_->update();
}

void SessionRouteMap::setCar(std::optional<samples::SessionGpsSample> car) {
  car_ = std::move(car);
  if (car_ && car_->latitude() && car_->longitude()) {
    follow_ = TrackOutlinePoint{*car_->latitude(), *car_->longitude()};
  } else {
    follow_.reset();
  }
  map_->setFollowPosition(follow_);
  map_->update();
}

bool SessionRouteMap::showsNoRouteNotice() const { return outline_->size() < 2; }

QString SessionRouteMap::noticeText() const { return notice_->text(); }

void SessionRouteMap::applyTexts() {
  if (inputs_.noRouteText) {
    notice_->setText(*inputs_.noRouteText);
  } else {
    const auto texts = l10n::appLocalizationsOrSystem(this);
    notice_->setText(QString::fromUtf8(texts->videoSyncMapUnavailable()));
  }
  map_->retranslate();
}

void SessionRouteMap::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) applyTexts();
}

}  // namespace quorvane::desktop
