#pragma once

// Which overlay layout a session's video uses and which it offers: the layout the session names (a built-in
// one by "builtin:" id, else a preset of the library), else the default for the footage's orientation; the
// choices are the built-in layouts and the library presets of that orientation. Pure functions.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/domain/built_in_video_overlay_layout.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/overlay_layouts/domain/session_video_layout_library.h"
#include "core/features/session_video/domain/session_video_composition.h"

namespace quorvane::desktop {

using overlay_layouts::SessionVideoLayoutDocumentPtr;
using overlay_layouts::VideoOverlayLayoutOrientation;

// The orientation of the footage behind the overlay, by the export's own rule: the background clip's own
// picture when it tells; else portrait when every camera judged (the background's, else all recorded ones
// that name a camera) is a phone camera.
VideoOverlayLayoutOrientation desktopVideoLayoutOrientationFor(
    const session_video::SessionVideoComposition& composition,
    const std::vector<session_video::SessionVideoSegment>& segments);

// The layout the composition names, whatever its orientation, or the fallback.
SessionVideoLayoutDocumentPtr sessionEffectiveVideoLayout(
    const std::vector<overlay_layouts::BuiltInVideoOverlayLayout>& catalog,
    const session_video::SessionVideoComposition& composition, SessionVideoLayoutDocumentPtr fallback,
    const overlay_layouts::SessionVideoLayoutLibrary& library);

// The built-in documents and the library presets of the layout's orientation, each in its own order.
std::pair<std::vector<SessionVideoLayoutDocumentPtr>, std::vector<SessionVideoLayoutDocumentPtr>>
sessionVideoLayoutChoices(const std::vector<overlay_layouts::BuiltInVideoOverlayLayout>& catalog,
                          const SessionVideoLayoutDocumentPtr& layout,
                          const overlay_layouts::SessionVideoLayoutLibrary& library);

// The dropdown's entries: the default, the built-ins, the presets and the layout in use, one per id at the
// position of the first candidate with it, standing for the last candidate with it.
std::vector<SessionVideoLayoutDocumentPtr> desktopVideoLayoutDropdownEntries(
    const SessionVideoLayoutDocumentPtr& defaultLayout, const std::vector<SessionVideoLayoutDocumentPtr>& builtIns,
    const std::vector<SessionVideoLayoutDocumentPtr>& presets, const SessionVideoLayoutDocumentPtr& layout);

}  // namespace quorvane::desktop
