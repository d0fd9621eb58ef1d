#pragma once

// What the manage tab of the session video workspace draws from: the role picker's labels and choices of a
// clip group, the session's audio as one snapshot (tracks, heard clip groups, suggestions, the audio
// controller's activity and how much of the reference video the audio covers, with the actions the audio
// controls call), and the sizing rules that pick the panel's table or list form. Main loop only.

#include <QCoro/QCoroTask>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_audio/domain/session_audio_coverage.h"
#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_audio/presentation/session_audio_controller.h"
#include "core/features/session_video/domain/session_video_clip_sync_status.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "desktop/features/session_video/desktop_session_video_section.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

// ---- The role of a clip group

struct SessionVideoAssignmentChoice {
  SessionVideoClipAssignment value;
  std::string label;
};

// A camera assignment to a slot the layout no longer has counts as off.
SessionVideoClipAssignment sessionVideoNormalizedAssignment(const SessionVideoClipAssignment& assignment,
                                                            const std::vector<std::int64_t>& cameraSlots);
// "None", "Background" or "Camera N" (N the slot's place among the camera slots, from 1).
std::string sessionVideoAssignmentLabel(const l10n::AppLocalizations& texts,
                                        const SessionVideoClipAssignment& assignment,
                                        const std::vector<std::int64_t>& cameraSlots);
// "None" (not for a default background), "Background" (the current value when it already is one), then one
// entry per camera slot.
std::vector<SessionVideoAssignmentChoice> sessionVideoAssignmentChoices(const l10n::AppLocalizations& texts,
                                                                        const SessionVideoClipAssignment& current,
                                                                        const std::vector<std::int64_t>& cameraSlots);

// ---- The session's audio

struct SessionVideoManageAudioSuggestion {
  std::string id;  // fingerprint, "-", stream index
  std::string label;
};

struct SessionVideoManageAudio {
  using Track = session_audio::SessionAudioTrack;
  using Segment = session_video::SessionVideoSegment;

  std::optional<session_audio::SessionAudioCoverage> coverage;
  std::vector<SessionVideoManageAudioSuggestion> suggestions;
  std::function<void(const SessionVideoManageAudioSuggestion&)> onAddSuggestion;
  std::function<void(const SessionVideoManageAudioSuggestion&)> onDismissSuggestion;
  std::vector<Track> tracks;  // recordings only, repository order
  std::set<std::string> unavailableTrackIds;
  bool busy = false;
  std::set<std::string> audibleClipGroupIds;
  std::function<void(const Segment&, bool audible)> onSetClipAudible;
  std::function<void(const Track&, bool enabled)> onSetTrackEnabled;
  std::function<void(const Track&)> onOpenTrackSettings;
  std::function<void(const Track&)> onRemoveTrack;
  std::function<void(const Segment&)> onOpenClipSound;  // none: no clip sound settings
  std::optional<session_audio::SessionAudioActivity> activity;
  double progress = 0;
  std::optional<std::string> syncingTrackId;
  std::optional<session_audio::SessionAudioFailure> failure;

  bool isAudible(const Segment& segment) const { return audibleClipGroupIds.contains(segment.groupId); }
};

// A fresh snapshot of the controller. Writes the debug record "Manage audio coverage of the video" (scope
// "session_audio") when the coverage text differs from the last one written for this controller.
SessionVideoManageAudio sessionVideoManageAudio(const std::optional<std::string>& referenceGroupId,
                                                QPointer<session_audio::SessionAudioController> controller,
                                                std::function<void(const session_audio::SessionAudioTrack&)> onOpenTrackSettings,
                                                std::vector<session_video::SessionVideoSegment> segments);

// A recording's sync state from its sync source (exact match): none unsynced; "chirp", "goproGps", "rpm",
// "soundMatch" measured; "manual" manual; anything else estimated.
session_video::SessionVideoClipSyncStatus sessionAudioTrackSyncStatus(const std::optional<std::string>& syncSource);
// "00:10–00:25", or with hours from one hour on; `isolated` holds it in a left-to-right isolate, for showing
// inside right-to-left text (where the two times would otherwise swap places).
std::string sessionAudioRangeText(const session_audio::SessionAudioCoverageRange& range, bool isolated = false);
// The first three ranges, and "…" when there are more, joined by ", "; `isolated` isolates each range.
std::string sessionAudioSilentRangesText(const std::vector<session_audio::SessionAudioCoverageRange>& ranges,
                                         bool isolated = false);

// ---- The panel's form

enum class SessionVideoManageLayout { table, list };

inline constexpr double kManageTextScaleLimit = 1.3;

// 2, plus 1 with the clip sound action.
int sessionVideoManageActionCount(bool hasClipSound);
// 152 + 56 (with audio) + 130 + 120 + 180 + the actions column.
double sessionVideoManageTableMinWidth(bool withAudio, int actionCount);
double sessionVideoManageActionsWidth(int actionCount);
SessionVideoManageLayout sessionVideoManageLayoutFor(double width, double textScale, bool withAudio, bool hasClipSound);
// The compact role picker of a list row: clamp(0.3 × row width, 88, 160).
double sessionVideoManageListPickerWidth(double rowWidth);
// Whether a list row has room for rotate, mirror and delete beside the picker.
bool sessionVideoManageListActionsInline(double rowWidth, bool withAudio, bool hasClipSound);
// The first segment of each clip group, in arrival order.
std::vector<session_video::SessionVideoSegment> sessionVideoLogicalClips(
    const std::vector<std::string>& clipOrder, const std::vector<session_video::SessionVideoSegment>& segments);
// The quarter turns modulo 4, times 90.
int sessionVideoRotationDegrees(std::int64_t quarterTurns);

}  // namespace quorvane::desktop
