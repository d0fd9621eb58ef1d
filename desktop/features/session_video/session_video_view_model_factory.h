#pragma once

#include <functional>
#include <memory>

#include "core/features/session_video/data/file_session_video_composition_store.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/settings/data/unit_preferences.h"
#include "desktop/features/session_video/session_video_view_model.h"

namespace quorvane::desktop {

class ZizadArivaSessionLibrary;

// The factory the composition root hands the session page: every model reads through the library's
// playback data source and saves the summary's offset through the library, shares the run's link store
// (and so its per-session queue of manifest edits) and gets a composition store with a gate of its own.
// Every model runs the automatic sync over the run's resolver and takes its all-time sector references from
// the history loader; its layouts follow the user's layout library. Empty without a library, its playback data
// source or a link store.
SessionVideoViewModelFactory makeSessionVideoViewModelFactory(
    std::shared_ptr<ZizadArivaSessionLibrary> library, std::shared_ptr<session_video::SessionVideoLinkStore> linkStore,
    std::function<std::shared_ptr<session_video::SessionVideoCompositionStore>()> makeCompositionStore,
    settings::UnitPreferences::Ptr units, std::shared_ptr<video_sync::VideoAutoSyncResolver> autoSyncResolver = nullptr,
    std::shared_ptr<lap_timing::LiveSectorHistoryLoader> sectorHistoryLoader = nullptr,
    std::shared_ptr<overlay_layouts::VideoOverlayLayouts> overlayLayouts = nullptr);

// Hands the model the clips found on disk, then loads it, so that the load finds its reference clip. Not
// waited for; a model gone meanwhile is left.
void startSessionVideoViewModel(SessionVideoViewModel* model);

}  // namespace quorvane::desktop
