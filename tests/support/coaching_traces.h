#pragma once

// Coaching lap traces laid along synthetic geometry, one sample every metre (or
// `spacing`), with a steady speed and synthetic quality: usable for every purpose.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

// Along a track's centre line from `start` for `length` metres; speeds absent when negative.
inline corners::CoachingLapTrace traceAlongTrack(const SyntheticTrack& track, double start, double length,
                                                 double speedKph = 80, double spacing = 1.0) {
  corners::CoachingLapTrace trace;
  for (double d = 0;; d += spacing) {
    d = std::min(d, length);
    const auto p = track.pointAt(start + d);
    corners::CoachingTraceSample sample;
    sample.elapsed = std::chrono::microseconds(std::llround(d / (std::max(speedKph, 10.0) / 3.6) * 1e6));
    sample.distanceMetres = d;
    sample.xMetres = p.x;
    sample.yMetres = p.y;
    if (speedKph >= 0) sample.speedKph = speedKph;
    trace.samples.push_back(sample);
    if (d >= length) break;
  }
  trace.quality = corners::CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(trace.samples.size()));
  return trace;
}

// Along an open path of straights and arcs (turn degrees, right positive), heading north from
// the origin.
inline corners::CoachingLapTrace traceOfTrackPieces(const std::vector<SyntheticTrack::Piece>& pieces,
                                                    double speedKph) {
  corners::CoachingLapTrace trace;
  double x = 0, y = 0, heading = 0, distance = 0;
  const auto add = [&] {
    corners::CoachingTraceSample sample;
    sample.elapsed = std::chrono::microseconds(std::llround(distance / (std::max(speedKph, 10.0) / 3.6) * 1e6));
    sample.distanceMetres = distance;
    sample.xMetres = x;
    sample.yMetres = y;
    if (speedKph >= 0) sample.speedKph = speedKph;
    trace.samples.push_back(sample);
  };
  add();
  for (const auto& piece : pieces) {
    const int steps = static_cast<int>(std::ceil(piece.lengthMetres));
    const double step = piece.lengthMetres / steps;
    const double turn = piece.turnDegrees * M_PI / 180 / steps;
    for (int i = 0; i < steps; ++i) {
      const double mid = heading + turn / 2;
      x += step * std::sin(mid);
      y += step * std::cos(mid);
      heading += turn;
      distance += step;
      add();
    }
  }
  trace.quality = corners::CoachingLapTraceQuality::synthetic(static_cast<std::int64_t>(trace.samples.size()));
  return trace;
}

// A bend of a synthetic track: the track distance of its arc's middle and its direction.
struct SyntheticBend {
  double middle = 0;
  const char* direction = "right";  // "left" or "right"
};

// The track's arcs in order, found every 0.5 m along it.
inline std::vector<SyntheticBend> bendsOf(const SyntheticTrack& track) {
  std::vector<SyntheticBend> bends;
  double start = -1;
  for (double d = 0; d <= track.lengthMetres(); d += 0.5) {
    const bool onArc = track.pointAt(d).radiusMetres > 0;
    if (onArc && start < 0) start = d;
    if (!onArc && start >= 0) {
      const double turn = std::remainder(track.pointAt(d).headingDegrees - track.pointAt(start).headingDegrees, 360.0);
      bends.push_back({(start + d) / 2, turn > 0 ? "right" : "left"});
      start = -1;
    }
  }
  return bends;
}

}  // namespace quorvane::testing
