#pragma once

#include <string>

namespace quorvane {

// A straight of a layout with a curated name, placed by its centre.
struct TrackNamedStraight {
  std::string name;  // never empty
  double latitude = 0;
  double longitude = 0;

  bool operator==(const TrackNamedStraight&) const = default;
};

}  // namespace quorvane
