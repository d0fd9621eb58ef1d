/*
 * Sorts stored sync source names into groups and derives from them the one status a clip shows.
 * The groups build on isMeasured, so a source added there also counts as automatic, as a sound
 * match reference and as a measured recording.
 */
#include "core/features/session_video/domain/session_video_clip_sync_status.h"

#include "core/features/session_video/domain/camera_source_id.h"

namespace quorvane::session_video {

bool SessionVideoSyncSources::isMeasured(std::string_view source) {
  return source == chirp || source == goproGps || source == rpm;
}

bool SessionVideoSyncSources::isAutomatic(std::string_view source) {
  return isMeasured(source) || source == captureWindow;
}

bool SessionVideoSyncSources::isSoundMatchReference(std::string_view source) {
  return isMeasured(source) || source == manual;
}

bool SessionVideoSyncSources::isMeasuredRecording(std::string_view source) {
  return isMeasured(source) || source == soundMatch;
}

SessionVideoClipSyncStatus clipSyncStatusFor(const std::optional<std::string>& syncSource,
                                             const std::optional<std::string>& restorableSource,
                                             std::string_view cameraSourceId) {
  namespace sources = SessionVideoSyncSources;
  // A source that fits none of these tests does not end the search: "soundMatch" with a restorable
  // "chirp" still gives autoMeasured.
  if (syncSource) {
    if (sources::isMeasured(*syncSource)) return SessionVideoClipSyncStatus::autoMeasured;
    if (*syncSource == sources::manual) return SessionVideoClipSyncStatus::manual;
    if (*syncSource == sources::captureWindow) return SessionVideoClipSyncStatus::estimated;
    if (*syncSource == sources::phoneClock) return SessionVideoClipSyncStatus::nativelyAligned;
  }
  // Accepts fewer sources than the block above: a restorable "manual" or "phoneClock" is passed
  // over, and the camera decides.
  if (restorableSource) {
    if (sources::isMeasured(*restorableSource)) return SessionVideoClipSyncStatus::autoMeasured;
    if (*restorableSource == sources::captureWindow) return SessionVideoClipSyncStatus::estimated;
  }
  return session_video::CameraSourceIds::isPhone(cameraSourceId) ? SessionVideoClipSyncStatus::nativelyAligned
                                                  : SessionVideoClipSyncStatus::unsynced;
}

}  // namespace quorvane::session_video
