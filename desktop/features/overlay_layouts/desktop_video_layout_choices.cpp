/*
 * Picks the overlay layout in force for a session and builds the lists a picker offers, from a
 * catalog of built-in layouts and a preset library that the caller passes in. The footage gives an
 * orientation, the composition's layout id gives a layout or the caller's fallback, and that
 * layout's orientation filters the choices. The last function merges default, choices and current
 * layout into one list. No state is kept between calls.
 */
#include "desktop/features/overlay_layouts/desktop_video_layout_choices.h"

#include <algorithm>
#include <map>

#include "core/features/video_export/domain/export_layout_defaults.h"

namespace quorvane::desktop {

VideoOverlayLayoutOrientation desktopVideoLayoutOrientationFor(
    const session_video::SessionVideoComposition& composition,
    const std::vector<session_video::SessionVideoSegment>& segments) {
  const auto background = session_video::resolveCompositionBackgroundSegment(composition, segments);
  // Without a background segment the export rule gets null and has only the recorded camera ids to
  // go by.
  return video_export::defaultVideoLayoutOrientationFor(video_export::recordedCameraSourceIds(segments),
                                                   background ? &*background : nullptr);
}

SessionVideoLayoutDocumentPtr sessionEffectiveVideoLayout(
    const std::vector<overlay_layouts::BuiltInVideoOverlayLayout>& catalog,
    const session_video::SessionVideoComposition& composition, SessionVideoLayoutDocumentPtr fallback,
    const overlay_layouts::SessionVideoLayoutLibrary& library) {
  const auto& id = composition.layoutId;
  if (!id) return fallback;
  // An id with the built-in prefix is looked up in the catalog alone: when no entry has it, the
  // fallback is returned without trying the library.
  if (id->starts_with(overlay_layouts::BuiltInVideoOverlayLayout::kIdPrefix)) {
    const auto found = std::find_if(catalog.begin(), catalog.end(), [&](const auto& entry) { return entry.id() == *id; });
    return found == catalog.end() ? fallback : found->document;
  }
  auto preset = library.presetById(id);
  return preset ? preset : fallback;
}

std::pair<std::vector<SessionVideoLayoutDocumentPtr>, std::vector<SessionVideoLayoutDocumentPtr>>
sessionVideoLayoutChoices(const std::vector<overlay_layouts::BuiltInVideoOverlayLayout>& catalog,
                          const SessionVideoLayoutDocumentPtr& layout,
                          const overlay_layouts::SessionVideoLayoutLibrary& library) {
  // With no layout, the landscape choices are offered.
  const auto orientation = layout ? layout->orientation : VideoOverlayLayoutOrientation::landscape;
  std::vector<SessionVideoLayoutDocumentPtr> builtIns;
  for (const auto& entry : catalog) {
    if (entry.orientation == orientation && entry.document) builtIns.push_back(entry.document);
  }
  return {std::move(builtIns), library.presetsFor(orientation)};
}

std::vector<SessionVideoLayoutDocumentPtr> desktopVideoLayoutDropdownEntries(
    const SessionVideoLayoutDocumentPtr& defaultLayout, const std::vector<SessionVideoLayoutDocumentPtr>& builtIns,
    const std::vector<SessionVideoLayoutDocumentPtr>& presets, const SessionVideoLayoutDocumentPtr& layout) {
  std::vector<SessionVideoLayoutDocumentPtr> entries;
  std::map<std::string, std::size_t> positions;
  const auto add = [&](const SessionVideoLayoutDocumentPtr& candidate) {
    if (!candidate) return;
    // A new id takes the next free index, a known one returns its old index. Default, A, B and
    // then a newer A as the layout give default, newer A, B.
    const auto [at, fresh] = positions.try_emplace(candidate->id, entries.size());
    if (fresh) {
      entries.push_back(candidate);
    } else {
      entries[at->second] = candidate;
    }
  };
  add(defaultLayout);
  for (const auto& each : builtIns) add(each);
  for (const auto& each : presets) add(each);
  add(layout);
  return entries;
}

}  // namespace quorvane::desktop
