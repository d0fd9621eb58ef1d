#pragma once

// Functions over a session's linked segments that the video features share: the footage id that names a
// camera file wherever it lies, the choice of a reference or background segment, a clip group's sync
// provenance, a recording's length and the clips this application's phone cameras recorded. Every search
// walks the list in its given order and the first hit wins.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_video/domain/session_video_group_sync_provenance.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// The name trimmed, a phone clip name replaced by its canonical form (no copy suffix, lower-case
// extension), all in lower case.
std::string canonicalSessionVideoFootageId(std::string_view name);
// The canonical footage id of the segment's file name on the camera; none without a name.
std::optional<std::string> sessionVideoFootageId(const SessionVideoSegment& segment);
// The segment has a footage id and it is the one of `name`.
bool sessionVideoFootageIdNames(const SessionVideoSegment& segment, std::string_view name);
// Whether the session's saved video alignment, made against the footage `footageId`, applies to the
// segment: yes when either side has no footage id, else only for the same footage.
bool sessionVideoSummaryCalibrates(const SessionVideoSegment& segment, const std::optional<std::string>& footageId);

// The first segment whose group id or camera source id is `key`.
const SessionVideoSegment* sessionVideoSegmentMatchingSource(const std::vector<SessionVideoSegment>& segments,
                                                            std::string_view key);
// The background segment of a tracked key: the first segment of the group named by the key that has a
// file, else the first of the camera source named by it that has one, else the list's first segment.
const SessionVideoSegment* sessionVideoSegmentForBackgroundKey(const std::optional<std::string>& key,
                                                              const std::vector<SessionVideoSegment>& segments);
// The key the background camera is tracked under: its group id; but its camera source id when the user
// did not pin the group, automatic stints exist, and the segment's group is the first of its camera in the
// list, so that a background continuing over several recordings of one camera keeps one key.
std::optional<std::string> sessionVideoBackgroundKey(const SessionVideoSegment* segment, bool hasAutomaticStints,
                                                     bool backgroundPinned,
                                                     const std::vector<SessionVideoSegment>& segments);
// The segment that anchors the session's video background: the first of `backgroundClipGroupId` with a
// file; else the first with a file outside the excluded groups; else, with `fallback`, the list's first.
const SessionVideoSegment* resolveSessionVideoReferenceSegment(
    bool fallback, const std::vector<SessionVideoSegment>& segments, const std::set<std::string>& excludedGroupIds,
    const std::optional<std::string>& backgroundClipGroupId = std::nullopt);

// The sync provenance of one clip group's segments (in order). The restorable pair is the first complete
// automatic pair (autoSyncOffsetMs and autoSyncSource), else the first automatic sync source with its
// offset (or `savedOffsetMs` when the segment has none).
SessionVideoGroupSyncProvenance resolveSessionVideoGroupSyncProvenance(
    const std::vector<SessionVideoSegment>& groupSegments, std::optional<std::int64_t> savedOffsetMs = std::nullopt);
// The length of the segment's whole recording: the sum of its group's durations in the list; the
// segment's own duration when a chapter has none or the list holds none of the group.
std::optional<std::int64_t> sessionVideoRecordingDurationMs(const SessionVideoSegment& segment,
                                                           const std::vector<SessionVideoSegment>& segments);

// "phone-" + the camera source id: the group of the clips a phone camera records with the session.
std::string recordedPhoneClipGroupId(std::string_view cameraSourceId);
// A phone camera's clip in that camera's recorded group.
bool isRecordedPhoneClip(const SessionVideoSegment& segment);
// A recorded phone clip, or a clip whose file name is a phone clip name that started with the session.
bool isSessionPhoneRecording(const SessionVideoSegment& segment, const DateTime& sessionStart);

}  // namespace quorvane::session_video
