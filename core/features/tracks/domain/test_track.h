#pragma once

// One circuit layout of the catalogue, or one custom track, identified by
// (venue id, layout id). Records are immutable and shared across the process;
// callers compare a chosen track by identity.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/tracks/domain/track_corner_reference.h"
#include "core/features/tracks/domain/track_named_corner.h"
#include "core/features/tracks/domain/track_named_straight.h"
#include "core/features/tracks/domain/track_segment.h"
#include "core/features/tracks/domain/track_start_finish_line.h"

namespace quorvane {

struct TestTrack {
  std::string id;  // the venue id, elsewhere called the track id
  std::string name;
  std::optional<std::string> layoutId;
  std::optional<std::string> layoutName;  // always none for a placeholder layout
  std::optional<TrackStartFinishLine> startFinishLine;
  std::vector<TrackSegment> segments;  // by sector index
  std::vector<TrackNamedCorner> namedCorners;
  std::vector<TrackNamedStraight> namedStraights;
  // Already carries the layout's official turns.
  std::shared_ptr<const TrackCornerReference> cornerReference;
  bool isDefault = false;

  // "Venue · Layout", or the venue name alone without a layout name.
  std::string displayName() const;
  // "venue/layout", or the venue id alone without a layout id; the key of a choice in track pickers.
  std::string selectionId() const;
};

using TestTrackPtr = std::shared_ptr<const TestTrack>;

// The tracks of one catalogue document, in document order.
struct TrackCatalog {
  std::vector<TestTrackPtr> tracks;
};

}  // namespace quorvane
