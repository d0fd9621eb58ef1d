#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/features/session/domain/track_layout_catalog.h"

namespace quorvane::testing {

// A catalogue of hand-registered layouts: `exact` by (track id, layout id), `byTrack` for a
// track id alone. `revision` is raised by hand to stand for a reload.
class FakeTrackLayoutCatalog : public TrackLayoutCatalog {
 public:
  std::map<std::pair<std::string, std::string>, CatalogTrackLayout> exact;
  std::map<std::string, CatalogTrackLayout> byTrack;
  std::int64_t currentRevision = 0;
  mutable int lookups = 0;

  std::optional<CatalogTrackLayout> trackForLayout(const std::string& trackId,
                                                   const std::optional<std::string>& layoutId) const override {
    ++lookups;
    if (layoutId && !layoutId->empty()) {
      if (auto found = trackForExactLayout(trackId, *layoutId)) return found;
    }
    const auto it = byTrack.find(trackId);
    return it == byTrack.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<CatalogTrackLayout> trackForExactLayout(const std::string& trackId,
                                                        const std::string& layoutId) const override {
    const auto it = exact.find({trackId, layoutId});
    return it == exact.end() ? std::nullopt : std::optional(it->second);
  }
  std::int64_t revision() const override { return currentRevision; }
};

}  // namespace quorvane::testing
