#pragma once

// What the sync and manage inspectors of the session page show, decided without widgets: the text and tone
// of each automatic sync method's line, the facts line of a recording, the jump list of sync chirps and lap
// starts, the storage line of a recording, the framing hint and which zoom commands apply.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_clip_framing.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/session_video_sync_status.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

// ---- Sync inspector

// What the automatic sync controller knows of one method.
struct SessionSyncMethodState {
  bool analysing = false;  // the running pass is analysing it now
  std::optional<video_sync::VideoAutoSyncMethodOutcome> outcome;
  bool available = false;  // among the controller's available methods
};

// How a method's line is drawn: muted unless it found an offset; primary when that offset is in effect.
enum class SessionSyncMethodTone { muted, found, applied };

// "…" while analysed; without an outcome "Not run" (available) or "Not available"; otherwise the outcome's
// finding, the one the sync details read: did not run "Not available"; a found offset as signed seconds with
// "s", estimates followed by " · estimated"; the clip's GPS that moved too little in the sync details' words
// after the method's name; otherwise "Not found".
std::string sessionSyncMethodValue(const l10n::AppLocalizations& texts, video_sync::VideoAutoSyncMethod method,
                                   const SessionSyncMethodState& state);
SessionSyncMethodTone sessionSyncMethodTone(const SessionSyncMethodState& state);

// Auto runs only when the controller can run (a recording and a runnable method) and neither a run, the
// applying of a find nor a save of the offset is under way.
bool sessionSyncAutoEnabled(bool canRun, bool running, bool applying, bool saving);

// The recording's length (only when its files' durations add up to more than 0) and its file count, joined
// by " · "; none when no segment belongs to the group.
std::optional<std::string> sessionClipFacts(const l10n::AppLocalizations& texts,
                                            const std::vector<session_video::SessionVideoSegment>& segments,
                                            const std::string& groupId);

struct SessionSyncJumpEntry {
  std::int64_t atMs = 0;  // from the session's start
  std::string key;        // unique within the list
  std::string label;
  bool operator==(const SessionSyncJumpEntry&) const = default;
};

inline constexpr std::size_t kSessionSyncJumpListLength = 12;

// The session's sync chirps (numbered from 1 in the session's order) and the starts of its timed laps,
// earliest first, at most kSessionSyncJumpListLength of them.
std::vector<SessionSyncJumpEntry> sessionSyncJumpList(const l10n::AppLocalizations& texts,
                                                      const SessionRecordingSummary& session);

// ---- Manage inspector

struct SessionClipStorageLabel {
  std::string text;
  bool error = false;  // drawn in the error colour
  bool operator==(const SessionClipStorageLabel&) const = default;
};

// Where a recording's files live, as the inspector says it; a disconnected drive is named when its name is
// known.
SessionClipStorageLabel desktopClipStorageLabel(const l10n::AppLocalizations& texts, SessionVideoClipOrigin origin,
                                                const std::optional<std::string>& volumeName);

enum class SessionFramingHint { zoomFirst, drag, noPicture };

// Without a measured picture there is nothing to drag yet; a picture that fills the stage exactly (not in a
// camera tile, not zoomed in) must be zoomed before it can move.
SessionFramingHint sessionFramingHint(bool measured, bool fillsCameraTile, double zoomScale);

inline constexpr double kSessionClipZoomOutFactor = 0.8;
inline constexpr double kSessionClipZoomInFactor = 1.25;
inline constexpr double kSessionClipMinimumZoom = 1.0;
inline constexpr double kSessionClipMaximumZoom = 8.0;

struct SessionFramingCommands {
  bool zoomOut = false;
  bool zoomIn = false;
  bool reset = false;
  bool operator==(const SessionFramingCommands&) const = default;
};

SessionFramingCommands sessionFramingCommands(const session_video::SessionVideoClipFraming& framing);

// The zoom in the locale's decimal form with up to two decimals, followed by "×".
std::string sessionClipZoomText(const std::string& localeName, double zoomScale);

}  // namespace quorvane::desktop
