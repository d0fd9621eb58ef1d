/*
 * Finds presets and default layouts in a library and builds changed copies of it. A default is
 * resolved from the orientation's stored id through presetById and then checked for orientation,
 * so a stale id ends as null. Copies share the preset documents by pointer, whereas equality
 * compares what the pointers lead to. Lookups and equality dereference presets without a check, so
 * the list must hold no null pointers.
 */
#include "core/features/overlay_layouts/domain/session_video_layout_library.h"

#include <algorithm>

namespace quorvane::overlay_layouts {

const SessionVideoLayoutLibraryPtr& SessionVideoLayoutLibrary::empty() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const SessionVideoLayoutLibraryPtr library = std::make_shared<const SessionVideoLayoutLibrary>();
  return library;
}

SessionVideoLayoutDocumentPtr SessionVideoLayoutLibrary::presetById(const std::optional<std::string>& id) const {
  if (!id) return nullptr;
  for (const auto& preset : presets) {
    if (preset->id == *id) return preset;
  }
  return nullptr;
}

std::vector<SessionVideoLayoutDocumentPtr> SessionVideoLayoutLibrary::presetsFor(
    VideoOverlayLayoutOrientation orientation) const {
  std::vector<SessionVideoLayoutDocumentPtr> result;
  for (const auto& preset : presets) {
    if (preset->orientation == orientation) result.push_back(preset);
  }
  return result;
}

const std::optional<std::string>& SessionVideoLayoutLibrary::defaultLayoutIdFor(
    VideoOverlayLayoutOrientation orientation) const {
  return orientation == VideoOverlayLayoutOrientation::portrait ? portraitLayoutId : landscapeLayoutId;
}

SessionVideoLayoutDocumentPtr SessionVideoLayoutLibrary::defaultPresetFor(
    VideoOverlayLayoutOrientation orientation) const {
  auto preset = presetById(defaultLayoutIdFor(orientation));
  // Null also results when the default id names a built-in layout, since only presets are
  // searched; defaultLayoutIdFor still returns that id.
  if (!preset || preset->orientation != orientation) return nullptr;
  return preset;
}

SessionVideoLayoutLibraryPtr SessionVideoLayoutLibrary::copyWith(Changes c) const {
  auto next = std::make_shared<SessionVideoLayoutLibrary>(*this);
  if (c.presets) next->presets = std::move(*c.presets);
  if (c.landscapeLayoutId) next->landscapeLayoutId = std::move(c.landscapeLayoutId);
  if (c.portraitLayoutId) next->portraitLayoutId = std::move(c.portraitLayoutId);
  if (c.updatedAt) next->updatedAt = *c.updatedAt;
  // The clear flags must be applied after the assignments to win over them. They exist because an
  // empty id in Changes means unchanged, not removed.
  if (c.clearLandscapeLayoutId) next->landscapeLayoutId.reset();
  if (c.clearPortraitLayoutId) next->portraitLayoutId.reset();
  return next;
}

bool SessionVideoLayoutLibrary::operator==(const SessionVideoLayoutLibrary& o) const {
  // Order counts: the same presets in another sequence make the libraries unequal. With both end
  // iterators given, std::equal returns false for lists of different length instead of reading
  // past the shorter one.
  return landscapeLayoutId == o.landscapeLayoutId && portraitLayoutId == o.portraitLayoutId &&
         updatedAt == o.updatedAt &&
         std::equal(presets.begin(), presets.end(), o.presets.begin(), o.presets.end(),
                    [](const auto& a, const auto& b) { return *a == *b; });
}

}  // namespace quorvane::overlay_layouts
