#pragma once

#include "core/platform/preferences/preferences_store.h"
#include "desktop/platform/desktop_update_feed.h"

namespace quorvane::desktop {

// The update track the user chose, kept in the preferences by name. Start-up reads it once; the settings
// page writes it after the updater accepted the switch.
class DesktopUpdateTrackStore {
 public:
  static constexpr const char* kKey = "desktop.update.track";

  explicit DesktopUpdateTrackStore(PreferencesStore& preferences) : preferences_(preferences) {}

  // Stable when nothing is stored; stable with a warning for a name this build does not know.
  DesktopUpdateTrack read() const;
  // Whether the track was persisted; a refusal or failure is logged.
  bool write(DesktopUpdateTrack track);

 private:
  PreferencesStore& preferences_;
};

}  // namespace quorvane::desktop
