#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/features/tracks/domain/test_track.h"

namespace quorvane {

// The catalogue track of a session's venue and layout: with a layout id, the first track of that venue and
// that layout (never the venue alone); without one (or an empty one), the venue's first track. Null when
// none matches.
TestTrackPtr findCatalogTrack(const std::vector<TestTrackPtr>& tracks, const std::string& trackId,
                              const std::optional<std::string>& layoutId);

}  // namespace quorvane
