#pragma once

#include "core/features/tracks/data/shared_track_catalog.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {

// The first circuit of the built-in catalogue that times laps, for a tool's --track.
inline TestTrackPtr firstTimedTrack() {
  for (const auto& track : quorvane::testing::await(loadSharedTrackCatalog())) {
    if (track->startFinishLine) return track;
  }
  return nullptr;
}

}  // namespace quorvane::desktop
