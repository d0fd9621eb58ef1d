#pragma once

// Export overlay data made by hand: widgets at their default or given places, frames whose readouts change
// with their index, and the default export layout of the painter's kinds.

#include <QColor>
#include <QDir>
#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exportkit/models/track_video_overlay_frame.h"
#include "exportkit/models/track_video_overlay_layout.h"
#include "exportkit/models/track_video_track_text.h"
#include "exportkit/painter/track_video_overlay_painter.h"

namespace quorvane::testing {

inline exportkit::TrackVideoOverlayWidget exportWidget(
    exportkit::TrackVideoOverlayWidgetType type,
    std::optional<exportkit::TrackVideoOverlayWidgetBounds> bounds = std::nullopt, std::int64_t zIndex = 0) {
  exportkit::TrackVideoOverlayWidget widget;
  widget.type = type;
  widget.bounds = bounds;
  widget.zIndex = zIndex;
  return widget;
}

inline std::string labelled(const std::string& label, const std::string& value) { return label + '\x1f' + value; }

// A frame at `videoMs` whose numbers follow `i`: speed, revs, g, lap time and delta all differ between
// neighbouring indexes.
inline exportkit::TrackVideoOverlayFrame exportFrame(std::int64_t videoMs, int i = 0) {
  exportkit::TrackVideoOverlayFrame frame;
  frame.videoMs = videoMs;
  frame.telemetryMs = videoMs;
  frame.speed = labelled("Speed", std::to_string(40 + i % 200) + " kph");
  frame.revs = labelled("Revs", std::to_string(3000 + (i * 37) % 5000));
  frame.gear = labelled("Gear", std::to_string(1 + i % 6));
  frame.throttle = labelled("Throttle", std::to_string(i % 101) + "%");
  frame.brake = labelled("Brake", std::to_string((i * 7) % 101) + "%");
  frame.gForceX = ((i % 40) - 20) / 10.0;
  frame.gForceY = ((i % 30) - 15) / 10.0;
  frame.gForce = labelled("G", std::to_string(i % 3) + "." + std::to_string(i % 10) + " g");
  frame.lap = labelled("Lap", std::to_string(1 + i / 3000));
  frame.lapTime = labelled("Lap time", "1:" + std::to_string(10 + i % 50) + "." + std::to_string(100 + i % 900));
  frame.delta = labelled("Delta", (i % 2 ? "+0." : "-0.") + std::to_string(100 + i % 900));
  frame.lapLog = std::make_shared<const std::vector<exportkit::TrackVideoLapLogEntry>>();
  frame.sectorComparisons = exportkit::emptyTrackVideoSectorComparisonSlots();
  return frame;
}

inline exportkit::TrackVideoOverlayFrames exportFrames(std::vector<exportkit::TrackVideoOverlayFrame> frames) {
  return std::make_shared<const std::vector<exportkit::TrackVideoOverlayFrame>>(std::move(frames));
}

// A painter's inputs for a layout of these widgets and these frames on a canvas of `size`.
inline exportkit::TrackVideoOverlayPainterInputs exportPainterInputs(
    std::vector<exportkit::TrackVideoOverlayWidget> widgets, std::vector<exportkit::TrackVideoOverlayFrame> frames,
    QSizeF size) {
  exportkit::TrackVideoOverlayPainterInputs inputs;
  exportkit::TrackVideoOverlayLayout layout;
  layout.widgets = std::move(widgets);
  inputs.layout = std::move(layout);
  inputs.frames = exportFrames(std::move(frames));
  inputs.renderSize = size;
  return inputs;
}

// A frame that gives every kind something to show: pedals, heart rate, a lap log, three sector comparisons
// with progress, a corner and the intro's time.
inline exportkit::TrackVideoOverlayFrame busyExportFrame(std::int64_t videoMs, int i = 0) {
  using exportkit::TrackVideoSectorState;
  auto frame = exportFrame(videoMs, i);
  frame.throttlePercent = 86;
  frame.brakePercent = 12;
  frame.heartRate = labelled("Heart rate", "151 bpm");
  frame.heartRateBpm = 151;
  frame.lapIsTimed = true;
  frame.lapBests = exportkit::sharedTrackVideoLapBests(labelled("Session best", "1:31.20"), std::nullopt);
  frame.lapLog = std::make_shared<const std::vector<exportkit::TrackVideoLapLogEntry>>(
      std::vector<exportkit::TrackVideoLapLogEntry>{{"6", "1:31.20", "-0.50"}, {"5", "1:31.70", "--"},
                                                   {"4", "1:32.00", "+0.30"}, {"3", "1:33.10", "+1.40"}});
  exportkit::TrackVideoSectorComparisonSlots comparisons;
  comparisons[0] = exportkit::TrackVideoSectorComparison{
      "VS SESSION BEST",
      {TrackVideoSectorState::sessionBest, TrackVideoSectorState::amber, TrackVideoSectorState::pending},
      "S2", "+0.12", {}, std::nullopt};
  comparisons[1] = exportkit::TrackVideoSectorComparison{
      "VS ALL-TIME BEST", {TrackVideoSectorState::allTimeBest, TrackVideoSectorState::pending}, {}, {}, {}, {}};
  frame.sectorComparisons = std::make_shared<const exportkit::TrackVideoSectorComparisonSlots>(comparisons);
  frame.sectorProgress =
      std::make_shared<const exportkit::TrackVideoSectorProgress>(exportkit::TrackVideoSectorProgress{2, "S3", "21.04", false, std::nullopt});
  frame.corner = labelled("CORNER", "Paddock Hill");
  frame.exportElapsedMs = videoMs;
  return frame;
}

inline exportkit::TrackVideoTrackText busyExportTrackText() {
  exportkit::TrackVideoTrackText text;
  text.trackDate = exportkit::TrackVideoTrackDateText{"Brands Hatch", "Indy", "GT86", "Sat 12 Apr", "14:05", {}};
  text.introTitle = exportkit::TrackVideoIntroTitleText{"Brands Hatch Indy Circuit", "GT86", "Saturday 12 April"};
  return text;
}

// The default export layout's kinds: the built-in layout's gauges, rev lights and watermark, and the pill,
// strip and a metric value at their own places.
// `count` chase pictures of one flat colour each (the hue `hueStep` degrees on from the one before), written
// into `dir` as JPEG files, one a second from 0 ms; none when a file could not be written.
inline std::vector<exportkit::TrackVideoMapboxChaseFrame> writtenChasePictures(const QDir& dir, int count, QSize size,
                                                                                 int hueStep) {
  std::vector<exportkit::TrackVideoMapboxChaseFrame> chase;
  for (int k = 0; k < count; ++k) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((k * hueStep) % 360, 160, 200));
    const QString path = dir.filePath(QStringLiteral("chase_%1.jpg").arg(k));
    if (!picture.save(path)) return {};
    chase.push_back({k * 1000, path.toStdString()});
  }
  return chase;
}

inline exportkit::TrackVideoOverlayLayout defaultExportLayout() {
  using T = exportkit::TrackVideoOverlayWidgetType;
  exportkit::TrackVideoOverlayLayout layout;
  layout.id = "default";
  layout.widgets = {
      exportWidget(T::speedGauge, {{0.0, 0.7, 0.18, 0.3}}),
      exportWidget(T::gForceGauge, {{0.18, 0.76, 0.12, 0.22}}),
      exportWidget(T::topTimingPill),
      exportWidget(T::metricStrip),
      exportWidget(T::metricValue, {{0.436, 0.45, 0.128, 0.1}}, 1),
      exportWidget(T::watermark, {{0.86, 0.03, 0.14, 0.06}}, 4),
      exportWidget(T::revLights, {{0.3, 0.03, 0.4, 0.05}}, 5),
  };
  layout.widgets[4].metrics = {exportkit::TrackVideoOverlayMetric::delta};
  return layout;
}

}  // namespace quorvane::testing
