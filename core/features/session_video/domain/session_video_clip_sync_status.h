#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::session_video {

// How a clip's timing against the session is shown: aligned by the phone's own clock, measured
// automatically, estimated from the capture window, set by hand, or not synchronised at all.
enum class SessionVideoClipSyncStatus { nativelyAligned, autoMeasured, estimated, manual, unsynced };

// The sync sources a clip's offset can come from, as stored.
namespace SessionVideoSyncSources {
inline constexpr std::string_view chirp = "chirp";
inline constexpr std::string_view goproGps = "goproGps";
inline constexpr std::string_view rpm = "rpm";
inline constexpr std::string_view captureWindow = "captureWindow";
inline constexpr std::string_view manual = "manual";
inline constexpr std::string_view phoneClock = "phoneClock";
inline constexpr std::string_view soundMatch = "soundMatch";

// Measured from the footage itself: "chirp", "goproGps", "rpm".
bool isMeasured(std::string_view source);
// Measured, or estimated from the capture window.
bool isAutomatic(std::string_view source);
// Measured, or set by hand: a position a sound match may be taken from, and one a camera clock error may be
// measured against.
bool isSoundMatchReference(std::string_view source);
// Measured, or found by matching the sound against a reference.
bool isMeasuredRecording(std::string_view source);
}  // namespace SessionVideoSyncSources

// The status shown for a clip or a clip group: decided by the sync source where it names one of the
// shown kinds ("soundMatch" does not), else by the source of an offset that could be restored (measured or
// "captureWindow"), else by the camera: a phone camera's clips are aligned by its clock, others unsynced.
SessionVideoClipSyncStatus clipSyncStatusFor(const std::optional<std::string>& syncSource,
                                             const std::optional<std::string>& restorableSource,
                                             std::string_view cameraSourceId);

}  // namespace quorvane::session_video
