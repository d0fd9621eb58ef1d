#pragma once

// The overlay over playing footage: a widget stacked over the video that computes overlay frames from the
// session's frame source as the playhead moves, runs on by itself at the playback rate between playhead
// updates, and paints them through the overlay painter. With a chase-map builder every visible chase-map
// widget becomes a live map painted between bands of the overlay, so that each map covers exactly the
// widgets below it. Frames sit on a 33 ms grid and are published only when their time changes. The widget
// takes no pointer input. Main loop only.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/settings/domain/display_units.h"
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"
#include "overlay/painters/session_video_overlay_painter.h"

namespace quorvane::video_overlay {

// What a live chase map is made from; fixed for the layer's life.
struct ChaseMapLayerSpec {
  samples::GpsSampleListPtr positionedRows;
  std::shared_ptr<OverlayFrameHolder> frame;
  SpeedUnit speedUnit = SpeedUnit::mph;
  VehicleType vehicleType = VehicleType::car;
  std::string minSpeedLabel;
};

// What a chase map draws at one paint: where, the route around the car and the camera's zoom.
struct ChaseMapLayerView {
  QRectF rect;
  double cornerRadius = 0;
  std::vector<samples::SessionGpsSample> routeSamples;
  std::int64_t positionMs = 0;
  double zoom = 17;
  double cornerLabelScale = 1;
  video_overlay::SessionVideoOverlayFrameSource::CornerMarkerList markers;
};

// A live chase map as the chase-map feature provides it. The preview clips it to its rounded rect.
class ChaseMapLayer {
 public:
  virtual ~ChaseMapLayer() = default;
  virtual void paint(QPainter& painter, const ChaseMapLayerView& view) = 0;
  // Set by the preview: the layer calls it when it has something new to show (a tile arrived).
  std::function<void()> requestRepaint;
};
using ChaseMapLayerBuilder = std::function<std::unique_ptr<ChaseMapLayer>(const ChaseMapLayerSpec&)>;

// The route around the car over the session's positioned GPS rows; without a factory the preview uses the
// chase map's route windower.
class ChaseRouteSampler {
 public:
  virtual ~ChaseRouteSampler() = default;
  virtual std::optional<double> firstLatitude() const = 0;
  virtual std::vector<samples::SessionGpsSample> sampleWindowAt(std::int64_t telemetryMs, double aheadMetres,
                                                                double behindMetres) const = 0;
};
using ChaseRouteSamplerFactory =
    std::function<std::shared_ptr<const ChaseRouteSampler>(const samples::GpsSampleListPtr& positionedRows)>;

struct SessionVideoOverlayPreviewInputs {
  std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource> frameSource;
  // What the frame source was made from: its playback data and overlay words.
  playback::SessionPlaybackData::Ptr playbackData;
  video_overlay::SessionVideoOverlayLabels labels;
  overlay_layouts::SessionVideoLayoutDocumentPtr layout;
  std::chrono::microseconds position{0};  // the playhead as telemetry time
  bool isPlaying = false;
  double playbackRate = 1.0;
  std::function<std::optional<std::int64_t>(std::int64_t telemetryMs)> lapElapsedMsOverrideFor;
  ChaseMapLayerBuilder chaseMapLayerBuilder;
  ChaseRouteSamplerFactory chaseRouteSamplerFactory;
  OverlayTimelineMode timelineMode = OverlayTimelineMode::exportTimeline;
};

class SessionVideoOverlayPreview : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t kFrameGridMs = 33;
  static constexpr std::int64_t kRouteBucketMs = 100;

  explicit SessionVideoOverlayPreview(SessionVideoOverlayPreviewInputs inputs, QWidget* parent = nullptr);
  ~SessionVideoOverlayPreview() override;

  // New inputs from the host: republishes the frame, re-anchors the ticker and rebuilds what changed.
  void setInputs(SessionVideoOverlayPreviewInputs inputs);
  const SessionVideoOverlayPreviewInputs& inputs() const { return inputs_; }

  // The ticker's report: `elapsed` since it was started.
  void handlePlaybackTick(std::chrono::microseconds elapsed);
  bool isTicking() const { return ticker_.isActive(); }

  const std::shared_ptr<OverlayFrameHolder>& frameHolder() const { return frame_; }
  const std::vector<std::unique_ptr<SessionVideoOverlayPainter>>& painters() const { return painters_; }
  // The stacking order, bottom to top: ("overlay-band", i) and ("chase-map", layout index).
  std::vector<std::pair<std::string, std::int64_t>> stackOrder() const;
  // The rect and rounded corner of a chase map on this widget, and the route around the car it shows.
  std::optional<ChaseMapLayerView> chaseMapViewFor(std::int64_t layoutIndex);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct ChaseLayer {
    std::int64_t layoutIndex = 0;
    SessionVideoLayoutWidget widget;
    std::unique_ptr<ChaseMapLayer> layer;
  };

  video_overlay::SessionVideoOverlayFrame frameForElapsed(std::chrono::microseconds position);
  void setFrameForElapsed(std::chrono::microseconds position, bool force = false);
  void syncPlaybackTicker();
  void createPainters();
  void createRouteWindow();
  void onCatalogChanged();
  std::vector<samples::SessionGpsSample> windowedChaseRoute(std::int64_t telemetryMs, double behindMetres,
                                                            double aheadMetres);
  static QCoro::Task<void> loadMarkers(QPointer<SessionVideoOverlayPreview> self,
                                       std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource> source);

  SessionVideoOverlayPreviewInputs inputs_;
  std::shared_ptr<OverlayFrameHolder> frame_;
  QTimer ticker_;
  QElapsedTimer tickerClock_;
  std::chrono::microseconds anchor_{0};
  std::chrono::microseconds tickBase_{0};
  std::chrono::microseconds lastTick_{0};
  std::vector<std::string> channelIds_;
  std::vector<std::unique_ptr<SessionVideoOverlayPainter>> painters_;
  std::vector<ChaseLayer> chaseLayers_;
  // The source's series as the painters share them, made once per source.
  struct SourceSeries {
    const video_overlay::SessionVideoOverlayFrameSource* source = nullptr;
    std::shared_ptr<const OverlayRoute> route;
    std::shared_ptr<const OverlayOutline> outline;
    std::shared_ptr<const OverlayHeartRateTrace> heartRate;
    std::shared_ptr<const OverlayInputTrace> input;
  } series_;
  std::shared_ptr<const ChaseRouteSampler> routeWindow_;
  std::map<std::pair<double, double>, std::pair<std::vector<samples::SessionGpsSample>, std::int64_t>> routeCache_;
  video_overlay::SessionVideoOverlayFrameSource::CornerMarkerList markers_;
};

}  // namespace quorvane::video_overlay
