#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quorvane {

// A track of the catalogue as the session model needs it: venue and layout identity.
struct CatalogTrackLayout {
  std::string venueId;
  std::string venueName;
  std::string layoutId;
  std::optional<std::string> layoutName;  // none for a placeholder layout

  bool operator==(const CatalogTrackLayout&) const = default;
};

// The lookups of the track catalogue that session layout naming and matching use. The track
// catalogue implements it; tests use small fakes.
class TrackLayoutCatalog {
 public:
  virtual ~TrackLayoutCatalog() = default;

  // The track of the exact (track id, layout id) pair when a non-empty layout id is given and
  // registered; otherwise the catalogue's track for the track id alone; none when neither is known.
  virtual std::optional<CatalogTrackLayout> trackForLayout(
      const std::string& trackId, const std::optional<std::string>& layoutId) const = 0;
  // The track registered under exactly that pair, or none.
  virtual std::optional<CatalogTrackLayout> trackForExactLayout(const std::string& trackId,
                                                                const std::string& layoutId) const = 0;
  // Raised by one each time the catalogue's track list is replaced, so that results built over it
  // can tell they are stale. A catalogue that never changes keeps answering the same number.
  virtual std::int64_t revision() const { return 0; }
};

// A layout key: (layout id, track id). Equal when both parts are.
struct TrackLayoutKey {
  std::optional<std::string> layoutId;
  std::string trackId;

  bool operator==(const TrackLayoutKey&) const = default;
};

struct ResolvedTrackLayout {
  std::optional<CatalogTrackLayout> track;
  TrackLayoutKey key;
};

// With a non-empty layout id: no catalogue track and the key (layout id, track id). Otherwise the
// catalogue's track for the track id and its key (that track's layout id, track id).
ResolvedTrackLayout resolveTrackLayout(const TrackLayoutCatalog& catalog, const std::string& trackId,
                                       const std::optional<std::string>& layoutId);
TrackLayoutKey trackLayoutKey(const TrackLayoutCatalog& catalog, const std::string& trackId,
                              const std::optional<std::string>& layoutId);

// The name trimmed; none when empty or "default layout" in any letter case.
std::optional<std::string> visibleLayoutName(const std::optional<std::string>& name);

// The visible recorded layout name, else the visible name of the catalogue's exact layout.
std::optional<std::string> sessionLayoutDisplayName(const TrackLayoutCatalog& catalog,
                                                    const std::string& trackId,
                                                    const std::optional<std::string>& layoutId,
                                                    const std::optional<std::string>& layoutName);

}  // namespace quorvane
