#pragma once

// The map panel of the lap analysis: the analysed lap's track on the satellite map with a car per drawn lap,
// the stretch the charts show, the corner under the cursor in a pill, rotation arrows and, on request, the
// rotation dial of the corner being driven. It takes plain values; the page adapts its view model to them
// and feeds the cursor part at every clock change.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/features/lap_timing/domain/lap_comparison_axis.h"
#include "desktop/features/lap_analysis/map/lap_corner_rotation_dial.h"
#include "desktop/features/track_map/lap_track_map_painter.h"

class QLabel;

namespace quorvane::desktop {

class DesktopTrackMap;
class LapMapAlignmentToggle;

// What changes with the lap set: the analysed lap's outline, how many laps are drawn, its start fix, the
// sector lines and the rotation arrows (none while rotation by corner is hidden).
struct LapAnalysisMapLaps {
  TrackOutline outline;
  int drawnLapCount = 0;
  std::optional<TrackOutlinePoint> startPosition;
  std::vector<TrackOutlinePoint> sectorPositions;
  LapTrackRotationArrows arrows;
};

// What follows the playback clock.
struct LapAnalysisMapCursor {
  // One per drawn lap in paint order (the analysed lap last, on top).
  std::vector<LapTrackMapCar> cars;
  // The analysed lap's car, which the map follows when zoomed in.
  std::optional<TrackOutlinePoint> follow;
  // Ends of the highlighted stretch (see lapMapHighlightedStretch); both or nothing is highlighted.
  std::optional<TrackOutlinePoint> windowStart;
  std::optional<TrackOutlinePoint> windowEnd;
  // The corner under the cursor.
  std::optional<QString> cornerName;
  // The rotation at the cursor, when it is inside a corner with a reading.
  std::optional<LapCornerRotationDialValues> rotation;
};

// The stretch the map highlights, as lap fractions: the hovered sector band, else a zoomed chart window,
// else none.
std::optional<std::pair<double, double>> lapMapHighlightedStretch(
    const std::optional<std::pair<double, double>>& hoveredBand, double windowStart, double windowEnd);

// The dial's form for a layer of this size: compact below 480 on either side (card width 152, else 132), and
// the scale that keeps it within 60 % of the layer's width and 80 % of its height.
struct LapRotationDialFit {
  bool compact = false;
  int width = LapCornerRotationDial::kRegularWidth;
};
LapRotationDialFit lapRotationDialFit(QSizeF layer);
double lapRotationDialScale(QSizeF layer, QSizeF card);

// One corner's apex with both laps' courses there.
struct LapRotationApex {
  double latitude = 0;
  double longitude = 0;
  double courseDegrees = 0;
  double referenceCourseDegrees = 0;
};

// The rotation arrows, two per corner at its apex (the base lap's first, then the analysed lap's), kept
// while the rotations list (by identity) and both colours stay the same.
class LapRotationArrowMemo {
 public:
  LapTrackRotationArrows arrowsFor(bool rotationByCornerShown, const void* rotationsIdentity,
                                   const std::function<std::vector<LapRotationApex>()>& apexes,
                                   const QColor& lapColour, const QColor& baseColour);

 private:
  const void* identity_ = nullptr;
  QColor lapColour_;
  QColor baseColour_;
  LapTrackRotationArrows arrows_;
};

class LapAnalysisMapPanel : public QWidget {
  Q_OBJECT

 public:
  // Imagery from the host this build was configured with (configuredMapTileOrigin).
  explicit LapAnalysisMapPanel(QWidget* parent = nullptr);
  // Imagery from `tileOrigin` (tests and pictures point it at a loopback tile server).
  LapAnalysisMapPanel(const QString& tileOrigin, QWidget* parent);

  void setLaps(LapAnalysisMapLaps laps);
  void setCursorState(LapAnalysisMapCursor cursor);
  void setSatellite(bool shown);
  void setAlignment(lap_timing::LapComparisonAlignment alignment);
  // Both comparison switches "rotation by corner" and "rotation dial" are on.
  void setDialEnabled(bool enabled);
  // The analysed lap's colour (turned more) and the base lap's (turned less).
  void setRotationColours(const QColor& lapColour, const QColor& baseColour);
  // A page that frames the map in its own chart panel hides this caption row and places the toggle itself.
  void setHeaderShown(bool shown);
  // Takes its texts again from the catalogue it stands under: the page calls it once it stands in its
  // window and on every language switch there, since the panel itself is not moved when the page is.
  void retranslate();

  DesktopTrackMap* map() const { return map_; }
  LapMapAlignmentToggle* alignmentToggle() const { return toggle_; }
  LapCornerRotationDial* dial() const { return dial_; }
  QLabel* cornerPill() const { return pill_; }
  const LapTrackMapScene& scene() const { return scene_; }
  int sceneRepaints() const { return sceneRepaints_; }

 signals:
  void satelliteToggled(bool shown);
  void alignmentChosen(lap_timing::LapComparisonAlignment alignment);
  // The dial's close button: the page switches the dial's comparison graph off.
  void dialCloseRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuildScene();
  void layoutOverlays();
  void applyTexts();

  LapAnalysisMapLaps laps_;
  LapAnalysisMapCursor cursor_;
  bool satellite_ = false;
  lap_timing::LapComparisonAlignment alignment_ = lap_timing::LapComparisonAlignment::position;
  bool dialEnabled_ = false;
  QColor lapColour_;
  QColor baseColour_;
  LapTrackMapScene scene_;
  MapProjection sceneProjection_;
  LapTrackMapCache worldCache_;
  int sceneRepaints_ = 0;
  QWidget* header_ = nullptr;
  QLabel* caption_ = nullptr;
  LapMapAlignmentToggle* toggle_ = nullptr;
  QWidget* body_ = nullptr;
  DesktopTrackMap* map_ = nullptr;
  QLabel* pill_ = nullptr;
  LapCornerRotationDial* dial_ = nullptr;
  QObject* followedScope_ = nullptr;
};

}  // namespace quorvane::desktop
