// The request fingerprint of a 20-minute chase-map export: 12,000 frame times (one per 100 ms), 5,000
// route points and 20 labelled corners. Goal: ≤ 5 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/features/session_video/domain/chase_frame_fingerprint.h"

namespace {

using namespace quorvane;
using namespace quorvane::session_video;

// Builds the frame times, route and corner markers once, then times only
// chaseFrameRequestFingerprint over them. The remaining arguments are fixed, so each iteration
// fingerprints an identical request.
void BM_ChaseFrameRequestFingerprint(benchmark::State& state) {
  std::vector<std::int64_t> frames;
  for (std::int64_t i = 0; i < 12000; ++i) frames.push_back(i * 100);
  std::vector<ChaseRoutePoint> route;
  for (int i = 0; i < 5000; ++i) {
    // 5,000 steps of 0.00125 rad come to 6.25, just short of a full turn, so the route is one
    // almost closed ellipse.
    const double a = i * 0.00125;
    // Points 240 ms apart span 1,200 s, the same 20 minutes as the 12,000 frames.
    route.push_back({i * 240, 51.5 + 0.01 * std::sin(a), -1.2 + 0.015 * std::cos(a)});
  }
  std::vector<corners::CornerSpeedMarker> markers(20);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    markers[i].latitude = 51.5 + 0.0005 * static_cast<double>(i);
    markers[i].gear = 3;
    markers[i].name = "Turn " + std::to_string(i + 1);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(chaseFrameRequestFingerprint(markers, frames, "MIN", route, {640, 360}, SpeedUnit::kph, 3,
                                                          "style", "tiles", ChaseTextDirection::ltr, VehicleType::car));
  }
}
BENCHMARK(BM_ChaseFrameRequestFingerprint)->Unit(benchmark::kMillisecond);

}  // namespace
