#pragma once

#include <optional>
#include <string>

namespace quorvane {

// A sector split line of a layout, a gate like the start/finish line.
// `source` is "estimated" for lines estimated from the corner model.
struct TrackSectorSplitLine {
  double latitude = 0;
  double longitude = 0;
  double bearingDegrees = 0;
  double widthMetres = 14;
  std::optional<std::string> source;

  bool operator==(const TrackSectorSplitLine&) const = default;
};

}  // namespace quorvane
