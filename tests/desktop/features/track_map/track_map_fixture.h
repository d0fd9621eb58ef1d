#pragma once

// Outlines for the track map tests: thin ellipses laid east–west or north–south, and the synthetic circuit
// sampled every few metres (with a sideways offset for a second driven line).

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/features/tracks/domain/track_outline.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop::track_map_testing {

inline constexpr double kMetresPerDegree = 111320;

// A closed ellipse of `points` points about (latitude, longitude), semi-axes in metres east and north.
inline TrackOutline ellipseOutline(double eastMetres, double northMetres, int points = 48, double latitude = 47.0,
                                   double longitude = 8.5) {
  auto outline = std::make_shared<std::vector<TrackOutlinePoint>>();
  const double kx = std::cos(latitude * std::numbers::pi / 180) * kMetresPerDegree;
  for (int i = 0; i <= points; ++i) {
    const double a = 2 * std::numbers::pi * (i % points) / points;
    outline->push_back({latitude + northMetres * std::sin(a) / kMetresPerDegree,
                        longitude + eastMetres * std::cos(a) / kx});
  }
  return outline;
}

inline const testing::SyntheticTrack& mapCircuit() {
  static const testing::SyntheticTrack track = testing::SyntheticTrack::circuit();
  return track;
}

// The circuit's centre line every `stepMetres`, `lateralMetres` beside it, closed.
inline TrackOutline circuitLine(double stepMetres = 10, double lateralMetres = 0) {
  auto outline = std::make_shared<std::vector<TrackOutlinePoint>>();
  const auto& track = mapCircuit();
  for (double d = 0; d < track.lengthMetres(); d += stepMetres) {
    const auto p = track.pointBeside(d, lateralMetres);
    outline->push_back({p.latitude, p.longitude});
  }
  outline->push_back(outline->front());
  return outline;
}

inline TrackOutlinePoint circuitPoint(double distanceMetres) {
  const auto p = mapCircuit().pointAt(distanceMetres);
  return {p.latitude, p.longitude};
}

}  // namespace quorvane::desktop::track_map_testing
