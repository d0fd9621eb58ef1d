#pragma once

// The interactive map a lap or a route is shown on: Web Mercator with optional satellite imagery, opened so
// that the lap fills the view and runs along its longest direction, with buttons for the imagery, zoom and
// fit. What is drawn over the map comes from the caller's layer painter, which is handed the projection of
// the current camera. Closer in than the whole-lap view the map keeps a followed position in the centre.
// Map and drawing never mirror: a map of the world reads the same in every language.

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/features/tracks/domain/track_outline.h"
#include "desktop/features/track_map/map_camera.h"

class QToolButton;

namespace quorvane::desktop {

class MapTileLoader;

class DesktopTrackMap : public QWidget {
  Q_OBJECT

 public:
  using LayerPainter = std::function<void(QPainter&, const MapProjection&)>;

  static constexpr double kFitMargin = 18;
  // Following starts only this far closer in than the whole-lap zoom.
  static constexpr double kFollowZoomSlack = 0.3;

  // `tileOrigin` is the imagery host (see MapTileLoader::acceptedOrigin); an empty or refused one draws the
  // map without imagery and offers no imagery button.
  explicit DesktopTrackMap(const QString& tileOrigin, QWidget* parent = nullptr);
  ~DesktopTrackMap() override;

  // The lap or route to frame. A new outline whose bounds lie inside the old ones keeps the camera; any
  // other re-frames. The starting turn is taken from the first usable outline and kept.
  void setOutline(TrackOutline outline);
  void setSatellite(bool shown);
  void setLayerPainter(LayerPainter painter);
  // The position to follow (the car at the cursor); called whenever it changes.
  void setFollowPosition(std::optional<TrackOutlinePoint> position);

  // Zoom by `delta` about the followed position, else about the view's centre, within 10..19.
  void zoomBy(double delta);
  void fitToLap(const char* reason);
  // Texts again from the catalogue the map now stands under.
  void retranslate() { applyTexts(); }

  bool imageryAvailable() const { return tileOrigin_.has_value(); }
  bool satellite() const { return satellite_; }
  bool hasTileLoader() const { return tiles_ != nullptr; }
  const std::optional<MapGeoBounds>& bounds() const { return bounds_; }
  std::optional<MapCamera> camera() const { return camera_; }
  bool showsFit() const { return fitted_; }
  double initialRotation() const { return initialRotation_.value_or(0); }
  // The projection of the camera for the current size; identity-like before the first fit.
  MapProjection projection() const;
  // The zoom at which the bounds would fit the current view.
  std::optional<double> fitZoom() const;

 signals:
  // The imagery button asks for this flag; the caller stores it and passes it back through setSatellite.
  void satelliteToggled(bool shown);
  void cameraChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setCamera(const MapCamera& camera);
  void ensureCamera();
  // Re-fits to the new size while the camera still shows the automatic or asked-for fit.
  void keepFitted();
  void zoomAbout(QPointF viewPoint, double newZoom);
  void followCar();
  void tileFailed(const QString& errorType);
  void paintTiles(QPainter& painter, const MapProjection& projection);
  void layoutButtons();
  void applyTexts();

  std::optional<QUrl> tileOrigin_;
  TrackOutline outline_;
  std::optional<MapGeoBounds> bounds_;
  std::optional<double> initialRotation_;
  std::optional<MapCamera> camera_;
  bool satellite_ = false;
  bool ready_ = false;
  // The camera is the whole-lap fit, not moved by the user or the followed car since.
  bool fitted_ = false;
  bool tileErrorLogged_ = false;
  LayerPainter layer_;
  std::optional<TrackOutlinePoint> follow_;
  MapTileLoader* tiles_ = nullptr;
  std::optional<QPointF> dragFrom_;
  QToolButton* satelliteButton_ = nullptr;
  QToolButton* zoomInButton_ = nullptr;
  QToolButton* zoomOutButton_ = nullptr;
  QToolButton* fitButton_ = nullptr;
};

}  // namespace quorvane::desktop
