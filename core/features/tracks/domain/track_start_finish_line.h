#pragma once

namespace quorvane {

// A layout's start/finish line: a short gate across the track centred on a
// point, crossed in the direction of `bearingDegrees` (clockwise from north).
struct TrackStartFinishLine {
  double latitude = 0;
  double longitude = 0;
  double bearingDegrees = 0;
  double widthMetres = 0;

  bool operator==(const TrackStartFinishLine&) const = default;
};

}  // namespace quorvane
