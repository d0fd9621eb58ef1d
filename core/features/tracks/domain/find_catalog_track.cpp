/*
 * Walks the list once, passing over null entries, so when several tracks match, their order in the
 * list decides which one is returned.
 */
#include "core/features/tracks/domain/find_catalog_track.h"

namespace quorvane {

TestTrackPtr findCatalogTrack(const std::vector<TestTrackPtr>& tracks, const std::string& trackId,
                              const std::optional<std::string>& layoutId) {
  const bool byLayout = layoutId && !layoutId->empty();
  for (const auto& track : tracks) {
    if (!track || track->id != trackId) continue;
    if (!byLayout || track->layoutId == layoutId) return track;
  }
  return nullptr;
}

}  // namespace quorvane
