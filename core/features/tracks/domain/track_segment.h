#pragma once

#include <cstdint>
#include <string>

#include "core/features/tracks/domain/track_sector_split_line.h"

namespace quorvane {

// One sector segment of a layout: the sector it opens and the line that opens it.
struct TrackSegment {
  std::string id;
  std::int64_t sectorIndex = 0;
  TrackSectorSplitLine splitLine;

  bool operator==(const TrackSegment&) const = default;
};

}  // namespace quorvane
