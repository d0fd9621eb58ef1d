#pragma once

// The export preparation step that gives a render spec its chase-map images: when the layout shows a
// chase map, it sizes the map on the output frame, claims the session's frame folder and lets the
// prerenderer render or reuse one image per 100 ms of telemetry. Any failure but cancellation leaves the
// export without a chase map.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session_video/data/chase_frame_store.h"
#include "core/features/session_video/data/video_metadata_probe.h"
#include "core/features/session_video/domain/chase_frame_prerenderer.h"
#include "core/features/session_video/domain/session_video_export_spec.h"

namespace quorvane::session_video {

struct MapboxChasePrePassInput {
  std::function<std::vector<corners::CornerSpeedMarker>()> cornerMarkers;  // already named
  ChaseTextDirection direction = ChaseTextDirection::ltr;
  std::function<bool()> isCancelled;
  overlay_layouts::SessionVideoLayoutDocument layout;
  std::string caption;  // the labels' minimum-speed word
  std::function<void(std::int64_t done, std::int64_t total)> onProgress;
  samples::GpsSampleListPtr route;  // the GPS rows that carry a position
  std::string sessionId;
  SessionVideoExportSpec spec;
  SpeedUnit speedUnit = SpeedUnit::kmh;
  VehicleType vehicleType = VehicleType::car;
};

struct ReferenceFrameSize {
  int width = 0;
  int height = 0;

  bool operator==(const ReferenceFrameSize&) const = default;
};

class MapboxChasePrePass {
 public:
  // A null prerenderer stands for NoChaseFramePrerenderer.
  MapboxChasePrePass(std::shared_ptr<ChaseFramePrerenderer> prerenderer, std::shared_ptr<ChaseFrameStore> store,
                     std::shared_ptr<const VideoMetadataProbe> probe);

  // The render spec, or a copy with its chase frames (sorted by telemetry time). Throws only
  // MapboxChaseFramePrerenderCancelled.
  QCoro::Task<SessionVideoExportSpec> run(MapboxChasePrePassInput input);

 private:
  QCoro::Task<ReferenceFrameSize> referenceFrameForSource(std::string sourceVideoPath,
                                                          overlay_layouts::VideoOverlayLayoutOrientation orientation);

  std::shared_ptr<ChaseFramePrerenderer> prerenderer_;
  std::shared_ptr<ChaseFrameStore> store_;
  std::shared_ptr<const VideoMetadataProbe> probe_;
};

// One telemetry time per 100 ms bucket: a frame counts when its bucket differs from the frame just before.
std::vector<std::int64_t> chaseFrameTimestamps(const std::vector<video_overlay::SessionVideoOverlayFrame>& frames);

// A probed display size scaled so its longer side is at most 1920 (each side rounded, at least 2).
ReferenceFrameSize chaseReferenceFrameFromDisplaySize(std::int64_t width, std::int64_t height);

}  // namespace quorvane::session_video
