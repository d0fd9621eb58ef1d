#pragma once

// What renders the chase-map images of an export: one PNG per requested telemetry time inside the session
// folder that the chase frame store handed out, reusing a cached sequence when its manifest still matches.
// The application may have none; then nothing is rendered and exports go without a chase map.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/corners/domain/corner_speed_markers.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/chase_frame_fingerprint.h"
#include "core/features/settings/domain/display_units.h"
#include "core/features/video_overlay/domain/session_video_overlay_points.h"

namespace quorvane::session_video {

// Raised when the export was cancelled while its chase frames were being prepared.
class MapboxChaseFramePrerenderCancelled : public std::runtime_error {
 public:
  MapboxChaseFramePrerenderCancelled() : std::runtime_error("MapboxChaseFramePrerenderCancelled") {}
  static constexpr const char* code() { return "MapboxChaseFramePrerenderCancelled"; }
};

struct MapboxChaseFramePrerenderResult {
  std::vector<video_overlay::SessionVideoMapboxChaseFrame> frames;
  std::int64_t elapsedMs = 0;
};

struct ChaseFramePrerenderRequest {
  ChaseTextDirection direction = ChaseTextDirection::ltr;
  std::vector<corners::CornerSpeedMarker> cornerMarkers;
  std::vector<std::int64_t> frameTimesMs;
  std::function<bool()> isCancelled;
  std::string caption;  // the corner labels' minimum-speed word
  double labelScale = 1.0;
  std::function<void(std::int64_t done, std::int64_t total)> onProgress;
  std::filesystem::path sessionFolder;  // claimed from the chase frame store
  samples::GpsSampleListPtr route;      // the session's GPS rows that carry a position
  ChaseMapSize mapSize;
  SpeedUnit speedUnit = SpeedUnit::kmh;
  VehicleType vehicleType = VehicleType::car;
};

class ChaseFramePrerenderer {
 public:
  virtual ~ChaseFramePrerenderer() = default;
  // The frames rendered or reused, in any order. Throws MapboxChaseFramePrerenderCancelled once the
  // request's cancellation test turns true between frames.
  virtual QCoro::Task<MapboxChaseFramePrerenderResult> render(ChaseFramePrerenderRequest request) = 0;
};

// For an application without a chase-map renderer: no frames, at once.
class NoChaseFramePrerenderer final : public ChaseFramePrerenderer {
 public:
  QCoro::Task<MapboxChaseFramePrerenderResult> render(ChaseFramePrerenderRequest) override {
    co_return MapboxChaseFramePrerenderResult{};
  }
};

}  // namespace quorvane::session_video
