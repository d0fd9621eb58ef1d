/*
 * Stores the update track as its name and turns that name back into a track, falling back to
 * stable when there is none or it is unknown.
 */
#include "desktop/platform/desktop_update_track_store.h"

#include <exception>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

DesktopUpdateTrack DesktopUpdateTrackStore::read() const {
  const auto stored = preferences_.getString(kKey);
  if (!stored) return DesktopUpdateTrack::stable;
  if (const auto track = desktopUpdateTrackNamed(*stored)) return *track;
  // The unknown name stays in the preferences; only this reading falls back.
  AppLog::of("updater").warning("Stored update track is not a track this build knows; using stable.",
                                {{"stored", *stored}});
  return DesktopUpdateTrack::stable;
}

bool DesktopUpdateTrackStore::write(DesktopUpdateTrack track) {
  const std::string name(nameOf(track));
  try {
    // A false result and a thrown exception are separate failures: both return false, but the
    // first logs a warning and the second an error.
    if (preferences_.setString(kKey, name)) return true;
    AppLog::of("updater").warning("Could not persist the update track; it will revert at the next launch.",
                                  {{"track", name}});
    return false;
  } catch (const std::exception& error) {
    AppLog::of("updater").error("Failed to persist the update track.", {{"track", name}, {"error", error.what()}});
    return false;
  }
}

}  // namespace quorvane::desktop
