/*
 * Turns a track id and an optional layout id into the key that sessions are matched by, and picks
 * the layout name worth showing. A recorded layout id wins over the catalogue, which is asked only
 * to fill a gap: the layout when no id was recorded, the name when the recorded one isn't visible.
 */
#include "core/features/session/domain/track_layout_catalog.h"

#include <algorithm>
#include <cctype>

#include "core/features/session/domain/session_notes.h"

namespace quorvane {

ResolvedTrackLayout resolveTrackLayout(const TrackLayoutCatalog& catalog, const std::string& trackId,
                                       const std::optional<std::string>& layoutId) {
  if (layoutId && !layoutId->empty()) return {std::nullopt, TrackLayoutKey{layoutId, trackId}};
  auto track = catalog.trackForLayout(trackId, layoutId);
  // The key is read from the track before the return statement moves the track away.
  TrackLayoutKey key{track ? std::optional<std::string>(track->layoutId) : std::nullopt, trackId};
  return {std::move(track), std::move(key)};
}

TrackLayoutKey trackLayoutKey(const TrackLayoutCatalog& catalog, const std::string& trackId,
                              const std::optional<std::string>& layoutId) {
  return resolveTrackLayout(catalog, trackId, layoutId).key;
}

std::optional<std::string> visibleLayoutName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const std::string trimmed = trimUnicodeWhiteSpace(*name);
  if (trimmed.empty()) return std::nullopt;
  std::string lower = trimmed;
  // std::tolower is undefined for negative char values, hence the unsigned char parameter; the
  // text returned keeps its own letter case.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "default layout") return std::nullopt;
  return trimmed;
}

std::optional<std::string> sessionLayoutDisplayName(const TrackLayoutCatalog& catalog,
                                                    const std::string& trackId,
                                                    const std::optional<std::string>& layoutId,
                                                    const std::optional<std::string>& layoutName) {
  if (auto visible = visibleLayoutName(layoutName)) return visible;
  if (!layoutId || layoutId->empty()) return std::nullopt;
  // The exact lookup avoids the fallback of trackForLayout, which could supply the name of a
  // different layout.
  const auto track = catalog.trackForExactLayout(trackId, *layoutId);
  if (!track) return std::nullopt;
  return visibleLayoutName(track->layoutName);
}

}  // namespace quorvane
