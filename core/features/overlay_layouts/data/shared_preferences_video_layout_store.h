#pragma once

#include <QCoro/QCoroTask>
#include <string_view>

#include "core/features/overlay_layouts/domain/session_video_layout_library.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::overlay_layouts {

// The layout library as its JSON text under "videoLayouts.library" in the preferences. A text that cannot
// be read gives the empty library (with a warning) and stays as it is; before the next save overwrites
// it, it is copied once to "videoLayouts.library.discarded" so the user's layouts are not lost unseen.
// A failure of the preferences store reaches the caller. Made once by start-up, shared by the repositories.
class SharedPreferencesVideoLayoutStore {
 public:
  static constexpr std::string_view kLibraryKey = "videoLayouts.library";
  static constexpr std::string_view kDiscardedLibraryKey = "videoLayouts.library.discarded";

  explicit SharedPreferencesVideoLayoutStore(PreferencesStore::Ptr preferences)
      : preferences_(std::move(preferences)) {}

  QCoro::Task<SessionVideoLayoutLibraryPtr> load();
  // Throws std::runtime_error when the preferences store refuses the write.
  QCoro::Task<void> save(SessionVideoLayoutLibraryPtr library);

 private:
  PreferencesStore::Ptr preferences_;
};

}  // namespace quorvane::overlay_layouts
