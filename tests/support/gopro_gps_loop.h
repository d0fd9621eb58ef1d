#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/video_sync/data/gopro_gps_extractor.h"
#include "core/platform/time/date_time.h"

namespace quorvane::testing {

// A 1 km loop (radius 159 m) driven at 20 m/s: camera fixes at 10 Hz with UTC, session fixes at 10 Hz.
struct GpsLoop {
  static constexpr double lat0 = 51.5, lon0 = -0.1, radius = 1000 / (2 * std::numbers::pi);
  static std::pair<double, double> at(double seconds) {
    const double angle = seconds * 20 / radius;
    const double dLat = radius * std::sin(angle) / 111'195.0;
    const double dLon = radius * (1 - std::cos(angle)) / (111'195.0 * std::cos(lat0 * std::numbers::pi / 180));
    return {lat0 + dLat, lon0 + dLon};
  }
};

// 120 s of camera fixes of the loop for a clip `offsetMs` after the session's start, shrunk by `scale`.
inline std::vector<video_sync::GoProGpsSample> cameraLoop(std::int64_t offsetMs, const DateTime& sessionStart,
                                                       double scale = 1) {
  std::vector<video_sync::GoProGpsSample> out;
  for (int i = 0; i < 1200; ++i) {
    const double timeMs = i * 100.0 + 50;
    const double sessionSeconds = (timeMs - offsetMs) / 1000;
    auto [lat, lon] = GpsLoop::at(sessionSeconds);
    lat = GpsLoop::lat0 + (lat - GpsLoop::lat0) * scale;
    lon = GpsLoop::lon0 + (lon - GpsLoop::lon0) * scale;
    video_sync::GoProGpsSample s{timeMs, lat, lon, 20 * scale};
    s.utc = sessionStart.plusMicroseconds(std::llround(sessionSeconds * 1e6));
    s.utcSource = video_sync::GoProGpsUtcSource::perFix;
    s.fixStatus = 3;
    out.push_back(s);
  }
  return out;
}

// 300 s of the session's own fixes of the loop, each delivered `deliveryLagMs` late.
inline std::vector<samples::SessionGpsSample> sessionLoop(const DateTime& start, std::int64_t deliveryLagMs = 0) {
  std::vector<samples::SessionGpsSample> out;
  for (int i = 0; i < 3000; ++i) {
    const auto [lat, lon] = GpsLoop::at(i / 10.0);
    samples::GpsSampleFields f;
    f.elapsedMs = i * 100;
    f.timestamp = start.plusMilliseconds(i * 100);
    f.latitude = lat;
    f.longitude = lon;
    f.speedKph = 72;
    f.fixStatus = 3;
    f.deliveryLagMs = deliveryLagMs;
    out.emplace_back(f);
  }
  return out;
}

}  // namespace quorvane::testing
