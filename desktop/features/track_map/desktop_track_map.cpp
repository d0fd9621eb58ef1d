/*
 * Shows the area of a lap as a map that can be panned and zoomed, with optional satellite imagery.
 * The outline gives the bounds, and the first framing fits them once the widget has a size.
 * Gestures, buttons and the followed position then change a copy of the camera and pass it to
 * setCamera, which repaints and signals. A flag records whether the camera is still the framed
 * one, so resizing fits it again only until something moves it. Painting stacks tiles, a wash, the
 * caller's layer and the credit, all from one projection.
 */
#include "desktop/features/track_map/desktop_track_map.h"

#include <QEvent>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QPinchGesture>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "core/features/tracks/domain/track_outline_fit.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/track_map/map_tile_loader.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace desktop_track_map {
namespace {

constexpr int kButtonSize = 28;
constexpr int kButtonGap = 6;
constexpr int kButtonInset = 8;
// In zoom levels, where one level doubles the scale, so two notches show the map twice as large.
constexpr double kWheelZoomPerNotch = 0.5;
constexpr double kDoubleClickZoom = 1;
constexpr double kImageryWashOpacity = 0.32;
constexpr int kMaxTilesPerPaint = 200;

const AppLogger& mapLog() { return AppLog::of("desktop.lap_analysis.map"); }

QColor mapBackground() { return desktopTheme().colors().containerSurface; }

enum class MapIcon { layers, plus, minus, fit };

// Draws in an 18 x 18 square, the size makeButton and applyTexts ask for. The filled flag affects
// only the layers icon, where it marks imagery as switched on.
void paintMapIcon(QPainter& p, MapIcon icon, bool filled, const QColor& colour) {
  p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    case MapIcon::layers: {
      QPainterPath lower;
      lower.moveTo(2.5, 10.5);
      lower.lineTo(9, 14);
      lower.lineTo(15.5, 10.5);
      p.drawPath(lower);
      QPainterPath upper;
      upper.moveTo(9, 3);
      upper.lineTo(15.5, 6.75);
      upper.lineTo(9, 10.5);
      upper.lineTo(2.5, 6.75);
      upper.closeSubpath();
      if (filled) p.setBrush(colour);
      p.drawPath(upper);
      break;
    }
    case MapIcon::plus:
      p.drawLine(QPointF(9, 3.5), QPointF(9, 14.5));
      // A plus is the vertical bar above and then the minus sign's horizontal one.
      [[fallthrough]];
    case MapIcon::minus:
      p.drawLine(QPointF(3.5, 9), QPointF(14.5, 9));
      break;
    case MapIcon::fit: {
      const double a = 3, b = 15, k = 4;
      p.drawPolyline(QPolygonF({QPointF(a, a + k), QPointF(a, a), QPointF(a + k, a)}));
      p.drawPolyline(QPolygonF({QPointF(b - k, a), QPointF(b, a), QPointF(b, a + k)}));
      p.drawPolyline(QPolygonF({QPointF(b, b - k), QPointF(b, b), QPointF(b - k, b)}));
      p.drawPolyline(QPolygonF({QPointF(a + k, b), QPointF(a, b), QPointF(a, b - k)}));
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawEllipse(QPointF(9, 9), 1.8, 1.8);
      break;
    }
  }
}

QToolButton* makeButton(QWidget* parent, const char* key, MapIcon icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(key));
  button->setFixedSize(kButtonSize, kButtonSize);
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  // Clicking a button leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  const auto& c = desktopTheme().colors();
  button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                       "QToolButton:hover { background: %3; }")
                            .arg(cssColor(c.surface, 0.86), cssColor(c.outline), cssColor(c.containerSurface)));
  button->setIcon(desktopPaintedIcon(18, [icon, text = c.text](QPainter& p) { paintMapIcon(p, icon, false, text); }));
  return button;
}

}  // namespace
}  // namespace desktop_track_map

using namespace desktop_track_map;

DesktopTrackMap::DesktopTrackMap(const QString& tileOrigin, QWidget* parent)
    : QWidget(parent), tileOrigin_(MapTileLoader::acceptedOrigin(tileOrigin)) {
  setLayoutDirection(Qt::LeftToRight);
  // Without tracking, move events arrive only while a button is held, which is all that dragging
  // needs.
  setMouseTracking(false);
  setAttribute(Qt::WA_AcceptTouchEvents, true);
  grabGesture(Qt::PinchGesture);
  satelliteButton_ = makeButton(this, "desktop-track-map-satellite", MapIcon::layers);
  zoomInButton_ = makeButton(this, "desktop-track-map-zoom-in", MapIcon::plus);
  zoomOutButton_ = makeButton(this, "desktop-track-map-zoom-out", MapIcon::minus);
  fitButton_ = makeButton(this, "desktop-track-map-fit", MapIcon::fit);
  // The click only asks: the satellite state and the icon change when setSatellite is called in
  // answer.
  connect(satelliteButton_, &QToolButton::clicked, this, [this] { emit satelliteToggled(!satellite_); });
  connect(zoomInButton_, &QToolButton::clicked, this, [this] { zoomBy(0.5); });
  connect(zoomOutButton_, &QToolButton::clicked, this, [this] { zoomBy(-0.5); });
  connect(fitButton_, &QToolButton::clicked, this, [this] { fitToLap("member asked"); });
  // The buttons stay hidden until layoutButtons finds bounds to show.
  satelliteButton_->setVisible(false);
  zoomInButton_->setVisible(false);
  zoomOutButton_->setVisible(false);
  fitButton_->setVisible(false);
  applyTexts();
}

DesktopTrackMap::~DesktopTrackMap() = default;

void DesktopTrackMap::setOutline(TrackOutline outline) {
  if (outline == outline_) return;
  const auto oldBounds = bounds_;
  outline_ = std::move(outline);
  bounds_ = outline_ ? mapBoundsOf(*outline_) : std::nullopt;
  // The turn comes from the first outline with at least two points and is then kept, so later
  // outlines don't swing the map round. A sine of 1 with a cosine of 0 gives 90 degrees. It has to
  // be set before ensureCamera below uses it.
  if (!initialRotation_ && outline_ && outline_->size() >= 2) {
    const auto fit = TrackOutlineBestFit::fromOutline(*outline_);
    initialRotation_ = std::atan2(fit.sinTheta, fit.cosTheta) * 180 / M_PI;
  }
  if (!bounds_ && tiles_) {
    delete tiles_;
    tiles_ = nullptr;
  }
  layoutButtons();
  if (!camera_) {
    ensureCamera();
  } else if (oldBounds && bounds_ && !oldBounds->contains(*bounds_)) {
    fitToLap("lap changed shape");
  }
  update();
}

void DesktopTrackMap::setSatellite(bool shown) {
  if (shown == satellite_) return;
  satellite_ = shown;
  // Switching imagery off drops the loader and the images it holds; paintTiles makes a new one
  // when imagery is next drawn.
  if (!shown && tiles_) {
    delete tiles_;
    tiles_ = nullptr;
  }
  applyTexts();
  update();
}

void DesktopTrackMap::setLayerPainter(LayerPainter painter) {
  layer_ = std::move(painter);
  update();
}

void DesktopTrackMap::setFollowPosition(std::optional<TrackOutlinePoint> position) {
  follow_ = position;
  followCar();
}

void DesktopTrackMap::followCar() {
  // The position is stored even while these conditions fail, and takes effect at a later call.
  if (!follow_ || !isVisible() || !ready_ || !bounds_ || !camera_) return;
  const auto fit = fitZoom();
  // Near the fitted zoom the whole lap is in view, so the map stays still; it follows only when
  // zoomed in past the fit by more than the slack.
  if (!fit || camera_->zoom <= *fit + kFollowZoomSlack) return;
  MapCamera moved = *camera_;
  moved.centre = *follow_;
  fitted_ = false;
  setCamera(moved);
}

std::optional<double> DesktopTrackMap::fitZoom() const {
  if (!bounds_) return std::nullopt;
  // Fitted at the current rotation, since a turned lap needs a different zoom for the same widget.
  return fitMapCamera(*bounds_, QSizeF(size()), kFitMargin, camera_ ? camera_->rotationDegrees : initialRotation())
      .zoom;
}

void DesktopTrackMap::zoomBy(double delta) {
  if (!camera_) return;
  MapCamera moved = *camera_;
  moved.zoom = clampMapZoom(camera_->zoom + delta);
  // While a position is followed, the buttons zoom in on it rather than on the current centre.
  if (follow_) moved.centre = *follow_;
  fitted_ = false;
  setCamera(moved);
}

void DesktopTrackMap::fitToLap(const char* reason) {
  if (!bounds_ || width() <= 0 || height() <= 0) return;
  // Framing changes the centre and zoom but keeps the rotation.
  const double rotation = camera_ ? camera_->rotationDegrees : initialRotation();
  setCamera(fitMapCamera(*bounds_, QSizeF(size()), kFitMargin, rotation));
  fitted_ = true;
  mapLog().debug("Lap map re-framed.", {{"reason", std::string(reason)}});
}

void DesktopTrackMap::ensureCamera() {
  if (camera_ || !bounds_ || width() <= 0 || height() <= 0) return;
  // The starting camera is set quietly: only later re-framings are logged.
  setCamera(fitMapCamera(*bounds_, QSizeF(size()), kFitMargin, initialRotation()));
  fitted_ = true;
  ready_ = true;
}

void DesktopTrackMap::keepFitted() {
  // A map laid out after its first framing (a card that grows into its row) still opens on the whole lap.
  if (!fitted_ || !camera_ || !bounds_ || width() <= 0 || height() <= 0) return;
  setCamera(fitMapCamera(*bounds_, QSizeF(size()), kFitMargin, camera_->rotationDegrees));
}

void DesktopTrackMap::setCamera(const MapCamera& camera) {
  // An unchanged camera causes neither a repaint nor a signal, so callers may set it freely.
  if (camera_ && *camera_ == camera) return;
  camera_ = camera;
  update();
  emit cameraChanged();
}

MapProjection DesktopTrackMap::projection() const {
  return MapProjection(camera_.value_or(MapCamera{}), QSizeF(size()));
}

void DesktopTrackMap::zoomAbout(QPointF viewPoint, double newZoom) {
  if (!camera_) return;
  const auto before = projection();
  const QPointF anchor = before.worldAt(viewPoint);
  MapCamera moved = *camera_;
  moved.zoom = clampMapZoom(newZoom);
  // Keep the world point under the pointer where it is.
  const MapProjection zoomed(moved, QSizeF(size()));
  // At the new zoom with the old centre, another world point lies under the pointer; moving the
  // centre back by that drift restores the first. With the centre at 50 and the pointer 100 pixels
  // to its right, going from scale 1 to 2 turns 150 into 100: the drift is -50, the centre becomes
  // 100, and 150 is under the pointer again.
  const QPointF drift = zoomed.worldAt(viewPoint) - anchor;
  moved.centre = mercatorLatLon(zoomed.centreWorld() - drift);
  fitted_ = false;
  setCamera(moved);
}

void DesktopTrackMap::tileFailed(const QString& errorType) {
  update();
  // Each failure repaints, but only the first in this widget's lifetime is logged, so being
  // offline doesn't fill the log.
  if (tileErrorLogged_) return;
  tileErrorLogged_ = true;
  mapLog().debug("Satellite tiles unavailable; drawing the lap without imagery.", {{"error", errorType.toStdString()}});
}

void DesktopTrackMap::paintTiles(QPainter& painter, const MapProjection& projection) {
  if (!tiles_) {
    tiles_ = new MapTileLoader(*tileOrigin_, this);
    connect(tiles_, &MapTileLoader::tileArrived, this, qOverload<>(&QWidget::update));
    connect(tiles_, &MapTileLoader::tileFailed, this, &DesktopTrackMap::tileFailed);
  }
  const double zoom = projection.camera().zoom;
  // Tiles exist at whole zooms only, so the nearest is taken and scaled: 14.4 uses zoom 14
  // enlarged about 1.32 times, 14.6 uses zoom 15 reduced to about 0.76.
  const int tileZoom = std::clamp(static_cast<int>(std::lround(zoom)), 0, kMapTileMaxNativeZoom);
  const double tilesPerWorld = std::exp2(tileZoom);
  // At tile zoom 2 the world is 4 tiles across, each 64 world pixels wide.
  const double tileWorld = 256 / tilesPerWorld;  // one tile in zoom-0 world pixels
  QPolygonF view;
  for (const QPointF corner : {QPointF(0, 0), QPointF(width(), 0), QPointF(width(), height()), QPointF(0, height())}) {
    view.append(projection.worldAt(corner));
  }
  const QRectF box = view.boundingRect();
  const int last = static_cast<int>(tilesPerWorld) - 1;
  // Clamped to the tiles that exist; a view wholly outside the world leaves an empty range and
  // returns below.
  const int x0 = std::max(0, static_cast<int>(std::floor(box.left() / tileWorld)));
  const int x1 = std::min(last, static_cast<int>(std::floor(box.right() / tileWorld)));
  const int y0 = std::max(0, static_cast<int>(std::floor(box.top() / tileWorld)));
  const int y1 = std::min(last, static_cast<int>(std::floor(box.bottom() / tileWorld)));
  if (x1 < x0 || y1 < y0) return;
  // On a turned map the box holds tiles beside the view; only those the view touches are asked for.
  const double cx = (box.left() + box.right()) / 2 / tileWorld - 0.5;
  const double cy = (box.top() + box.bottom()) / 2 / tileWorld - 0.5;
  std::vector<QPoint> order;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (view.intersects(QPolygonF(QRectF(x * tileWorld, y * tileWorld, tileWorld, tileWorld)))) order.emplace_back(x, y);
    }
  }
  // Above the limit no imagery is drawn at all, rather than part of it.
  if (order.size() > static_cast<std::size_t>(kMaxTilesPerPaint)) return;
  // From the view's centre outwards, so the middle of the map is asked for first.
  std::sort(order.begin(), order.end(), [cx, cy](QPoint a, QPoint b) {
    return std::hypot(a.x() - cx, a.y() - cy) < std::hypot(b.x() - cx, b.y() - cy);
  });

  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Points pass through these steps from last to first: the centre is moved to the origin, then
  // scaled, turned and placed in the middle of the widget. Tiles can therefore be drawn in world
  // coordinates.
  painter.translate(width() / 2.0, height() / 2.0);
  painter.rotate(projection.camera().rotationDegrees);
  painter.scale(projection.scale(), projection.scale());
  painter.translate(-projection.centreWorld());
  // A hair of overlap hides the seams anti-aliasing would leave between turned tiles.
  const double overlap = 0.5 / projection.scale();
  for (const QPoint t : order) {
    const QRectF target(t.x() * tileWorld, t.y() * tileWorld, tileWorld + overlap, tileWorld + overlap);
    if (const QImage* image = tiles_->tile(tileZoom, t.x(), t.y())) {
      painter.drawImage(target, *image);
      continue;
    }
    // Until the tile arrives, an enlarged part of a coarser one already in memory stands in for it.
    for (int up = 1; up <= 3 && tileZoom - up >= 0; ++up) {
      // For tile x = 13 two levels up there are 4 parts to a side: the coarse tile is 13 / 4 = 3
      // and the part is 13 % 4 = 1, so the source starts at pixel 64 and is 64 wide.
      const int parts = 1 << up;
      if (const QImage* coarse = tiles_->cachedTile(tileZoom - up, t.x() / parts, t.y() / parts)) {
        const double side = 256.0 / parts;
        painter.drawImage(target, *coarse, QRectF((t.x() % parts) * side, (t.y() % parts) * side, side, side));
        break;
      }
    }
  }
  painter.restore();
}

void DesktopTrackMap::paintEvent(QPaintEvent*) {
  if (!bounds_) return;
  ensureCamera();
  if (!camera_) return;
  QPainter painter(this);
  painter.fillRect(rect(), mapBackground());
  const auto projection = this->projection();
  const bool imagery = satellite_ && tileOrigin_;
  if (imagery) {
    paintTiles(painter, projection);
    QColor wash = mapBackground();
    wash.setAlphaF(kImageryWashOpacity);
    // The wash lies over the imagery and under the layer, muting the picture but not what the
    // caller draws.
    painter.fillRect(rect(), wash);
  }
  if (layer_) {
    // The layer may change the pen, transform or clip; restoring keeps that from the credit below.
    painter.save();
    layer_(painter, projection);
    painter.restore();
  }
  // Drawn last, so the layer cannot cover the credit.
  if (imagery) {
    painter.setFont(desktopTheme().fontOfSize(10));
    painter.setPen(desktopTheme().colors().text);
    painter.drawText(QPointF(6, height() - 6), QStringLiteral("Esri"));
  }
}

void DesktopTrackMap::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (camera_) {
    // Refits only a camera still in its framed state; one that was moved keeps its centre and
    // zoom.
    keepFitted();
  } else {
    ensureCamera();
  }
  layoutButtons();
}

void DesktopTrackMap::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Made before it was placed (the session page builds its cards first): the tooltips in the catalogue of
  // where it stands now.
  applyTexts();
  ensureCamera();
}

void DesktopTrackMap::layoutButtons() {
  const bool shown = bounds_.has_value();
  satelliteButton_->setVisible(shown && tileOrigin_);
  zoomInButton_->setVisible(shown);
  zoomOutButton_->setVisible(shown);
  fitButton_->setVisible(shown);
  // The satellite button sits at the top right and the others stack upwards from the bottom right.
  // In a 300 x 200 widget, x is 264 and the tops are fit 164, zoom out 130 and zoom in 96.
  const int x = width() - kButtonInset - kButtonSize;
  satelliteButton_->move(x, kButtonInset);
  int y = height() - kButtonInset - kButtonSize;
  fitButton_->move(x, y);
  y -= kButtonSize + kButtonGap;
  zoomOutButton_->move(x, y);
  y -= kButtonSize + kButtonGap;
  zoomInButton_->move(x, y);
}

void DesktopTrackMap::applyTexts() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& texts = *catalogue;
  satelliteButton_->setToolTip(QString::fromUtf8(satellite_ ? texts.analysisMapSatelliteHide() : texts.analysisMapSatelliteShow()));
  const auto colour = desktopTheme().colors().text;
  const bool filled = satellite_;
  satelliteButton_->setIcon(desktopPaintedIcon(18, [filled, colour](QPainter& p) {
    paintMapIcon(p, MapIcon::layers, filled, colour);
  }));
  zoomInButton_->setToolTip(QString::fromUtf8(texts.zoomIn()));
  zoomOutButton_->setToolTip(QString::fromUtf8(texts.zoomOut()));
  fitButton_->setToolTip(QString::fromUtf8(texts.analysisMapFitToLap()));
  // The icon buttons are read out by what their tooltips say.
  for (auto* button : {satelliteButton_, zoomInButton_, zoomOutButton_, fitButton_}) {
    button->setAccessibleName(button->toolTip());
  }
}

void DesktopTrackMap::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new parent can bring another catalogue, since the texts are looked up from this widget.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) applyTexts();
}

void DesktopTrackMap::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && camera_) dragFrom_ = event->position();
}

void DesktopTrackMap::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_ || !camera_) return;
  const auto projection = this->projection();
  // Both points go through the same projection, so the difference is right on a turned map too.
  const QPointF moved = projection.worldAt(*dragFrom_) - projection.worldAt(event->position());
  // The next move is measured from here, because the camera has already taken up this one.
  dragFrom_ = event->position();
  MapCamera camera = *camera_;
  camera.centre = mercatorLatLon(projection.centreWorld() + moved);
  fitted_ = false;
  setCamera(camera);
}

void DesktopTrackMap::mouseReleaseEvent(QMouseEvent*) { dragFrom_.reset(); }

void DesktopTrackMap::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base handler, which would treat this as a press, is not called, so the second click starts
  // no drag.
  if (camera_) zoomAbout(event->position(), camera_->zoom + kDoubleClickZoom);
}

void DesktopTrackMap::wheelEvent(QWheelEvent* event) {
  if (!camera_) return;
  // A wheel notch is 120 units, and finer devices send fractions: 60 is half a notch, or a quarter
  // of a zoom level.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches != 0) zoomAbout(event->position(), camera_->zoom + notches * kWheelZoomPerNotch);
  // Accepted even without vertical movement, so a scrolling parent doesn't move along with the
  // map.
  event->accept();
}

bool DesktopTrackMap::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture && camera_) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture reports a relative change, and the logarithm turns it into levels: 0.1 is a
      // scale of 1.1, about 0.14 of a level.
      zoomAbout(gesture->position(), camera_->zoom + std::log2(1 + gesture->value()));
      return true;
    }
  }
  if (event->type() == QEvent::Gesture && camera_) {
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
      // A scale factor of zero or less has no finite logarithm, so it is passed over.
      if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged && pinch->scaleFactor() > 0) {
        // The pinch centre is in screen coordinates and has to be mapped into the widget before it
        // can anchor the zoom.
        zoomAbout(mapFromGlobal(pinch->centerPoint()), camera_->zoom + std::log2(pinch->scaleFactor()));
      }
      gestures->accept(pinch);
      return true;
    }
  }
  if (event->type() == QEvent::LocaleChange) applyTexts();
  return QWidget::event(event);
}

}  // namespace quorvane::desktop
