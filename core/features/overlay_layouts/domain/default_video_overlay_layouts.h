#pragma once

// The default layout of each orientation. It starts as the built-in default below, is replaced at start-up
// by the defaults read from the application's assets and may be replaced once more by defaults published
// in the cloud. The installed table and the resolved default widget list (what `isDefaultEquivalent`
// compares against) are process-wide and only touched on the main event loop.

#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"

namespace quorvane::overlay_layouts {

// The layout defined in code: id "default", landscape, eight widgets.
const SessionVideoLayoutDocumentPtr& builtInDefaultVideoOverlayLayout();

// The watermark every default layout carries; the editor and the export add it where it is missing.
SessionVideoLayoutWidget defaultWatermarkWidget();

// The installed default of the orientation; else the built-in default, re-oriented (and cached) for an
// orientation other than landscape.
SessionVideoLayoutDocumentPtr defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation orientation);

// Installs a document as the default of an orientation, with the id "default" and that orientation. A
// landscape default also becomes the resolved default widget list.
void applyResolvedDefaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation orientation,
                                               SessionVideoLayoutDocumentPtr document);
void applyResolvedDefaultVideoOverlayLayout(SessionVideoLayoutDocumentPtr document);

// Replaces the resolved default widget list with a copy of the given one.
void applyResolvedDefaultOverlayWidgets(std::vector<SessionVideoLayoutWidget> widgets);

// Whether the document looks exactly like the current default overlay: neutral main camera, nothing kept
// undecoded and the resolved default widgets position by position. Id, name, time and orientation do not
// count.
bool isDefaultEquivalent(const SessionVideoLayoutDocument& document);

// Back to the state of a fresh process: nothing installed, the built-in widgets resolved.
void resetDefaultVideoOverlayLayoutsForTesting();

}  // namespace quorvane::overlay_layouts
