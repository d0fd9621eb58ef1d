/*
 * Matches video segments with footage names, stored keys and sessions, and derives sync and
 * duration facts for a group of segments. Footage ids come from file names, while the background
 * and reference lookups work on group and source ids. Those lookups return pointers into the
 * caller's vector, valid only while it lives unchanged. They take the first match, so the order of
 * the segments affects the result.
 */
#include "core/features/session_video/domain/session_video_footage.h"

#include <algorithm>

#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/session_video/domain/phone_camera_clip_name.h"
#include "core/platform/numeric/saturating_arithmetic.h"
#include "core/platform/text/ascii_trim.h"
#include "core/platform/text/utf8_lower.h"

namespace quorvane::session_video {

// A name that parses as a phone clip is first replaced by its canonical file name, so spellings
// that share one get the same id. Anything else is only trimmed and lower-cased.
std::string canonicalSessionVideoFootageId(std::string_view name) {
  const std::string_view trimmed = trimAsciiWhitespace(name);
  if (const auto phoneClip = PhoneCameraClipName::tryParse(trimmed)) return lowerCaseUtf8(phoneClip->canonicalFileName);
  return lowerCaseUtf8(trimmed);
}

std::optional<std::string> sessionVideoFootageId(const SessionVideoSegment& segment) {
  if (!segment.sourceFileName) return std::nullopt;
  const std::string_view trimmed = trimAsciiWhitespace(*segment.sourceFileName);
  // A blank name gives none rather than an empty id, otherwise all segments with blank names would
  // count as the same footage.
  if (trimmed.empty()) return std::nullopt;
  return canonicalSessionVideoFootageId(trimmed);
}

bool sessionVideoFootageIdNames(const SessionVideoSegment& segment, std::string_view name) {
  const auto id = sessionVideoFootageId(segment);
  return id && *id == canonicalSessionVideoFootageId(name);
}

// More lenient than sessionVideoFootageIdNames: an unknown id on either side counts as a match,
// and only two known, differing ids refuse.
bool sessionVideoSummaryCalibrates(const SessionVideoSegment& segment, const std::optional<std::string>& footageId) {
  if (!footageId) return true;
  const auto id = sessionVideoFootageId(segment);
  return !id || *id == canonicalSessionVideoFootageId(*footageId);
}

const SessionVideoSegment* sessionVideoSegmentMatchingSource(const std::vector<SessionVideoSegment>& segments,
                                                            std::string_view key) {
  for (const auto& segment : segments) {
    // Both ids are tested in one pass, so an earlier segment's source id wins over a later
    // segment's group id.
    if (segment.groupId == key || segment.sourceId == key) return &segment;
  }
  return nullptr;
}

const SessionVideoSegment* sessionVideoSegmentForBackgroundKey(const std::optional<std::string>& key,
                                                              const std::vector<SessionVideoSegment>& segments) {
  if (key && !key->empty()) {
    // Group ids are tried over the whole list before any source id, so a key that is both picks
    // the group. Segments without a local path are skipped in both passes.
    for (const auto& segment : segments) {
      if (segment.groupId == *key && !segment.localPath.empty()) return &segment;
    }
    for (const auto& segment : segments) {
      if (segment.sourceId == *key && !segment.localPath.empty()) return &segment;
    }
  }
  // This last resort does not check the local path, so the returned segment may have none.
  return segments.empty() ? nullptr : &segments.front();
}

std::optional<std::string> sessionVideoBackgroundKey(const SessionVideoSegment* segment, bool hasAutomaticStints,
                                                     bool backgroundPinned,
                                                     const std::vector<SessionVideoSegment>& segments) {
  if (segment == nullptr) return std::nullopt;
  if (!backgroundPinned && hasAutomaticStints && !segment->sourceId.empty()) {
    const auto first = std::find_if(segments.begin(), segments.end(), [&](const SessionVideoSegment& candidate) {
      return candidate.sourceId == segment->sourceId;
    });
    // Only the first segment of a source may use the source id as its key. With groups A and B
    // both from "cam", in that order, A gives "cam" and B gives "B", because "cam" would lead back
    // to A.
    if (first != segments.end()) return first->groupId == segment->groupId ? segment->sourceId : segment->groupId;
  }
  return segment->groupId;
}

const SessionVideoSegment* resolveSessionVideoReferenceSegment(bool fallback,
                                                              const std::vector<SessionVideoSegment>& segments,
                                                              const std::set<std::string>& excludedGroupIds,
                                                              const std::optional<std::string>& backgroundClipGroupId) {
  // The chosen background clip is taken even when its group is excluded; the exclusions apply only
  // to the search after it.
  if (backgroundClipGroupId) {
    for (const auto& segment : segments) {
      if (segment.groupId == *backgroundClipGroupId && !segment.localPath.empty()) return &segment;
    }
  }
  for (const auto& segment : segments) {
    if (!segment.localPath.empty() && !excludedGroupIds.contains(segment.groupId)) return &segment;
  }
  // The fallback ignores both the exclusions and a missing local path.
  return fallback && !segments.empty() ? &segments.front() : nullptr;
}

SessionVideoGroupSyncProvenance resolveSessionVideoGroupSyncProvenance(
    const std::vector<SessionVideoSegment>& groupSegments, std::optional<std::int64_t> savedOffsetMs) {
  SessionVideoGroupSyncProvenance provenance;
  const SessionVideoSegment* automaticPair = nullptr;
  const SessionVideoSegment* measured = nullptr;
  for (const auto& segment : groupSegments) {
    if (!provenance.syncSource && segment.syncSource) provenance.syncSource = segment.syncSource;
    // Offset and source must come from the same segment, or a restored offset would be labelled
    // with the wrong origin. `syncSource` is picked separately and may come from another segment.
    if (!automaticPair && segment.autoSyncOffsetMs && segment.autoSyncSource) automaticPair = &segment;
    if (!measured && segment.syncSourceIsAutomatic()) measured = &segment;
  }
  if (automaticPair) {
    provenance.restorableOffsetMs = automaticPair->autoSyncOffsetMs;
    provenance.restorableSource = automaticPair->autoSyncSource;
  } else if (measured) {
    // The saved offset only stands in when the measured segment has none of its own; it is unused
    // when an automatic pair exists.
    provenance.restorableOffsetMs = measured->syncOffsetMs ? measured->syncOffsetMs : savedOffsetMs;
    provenance.restorableSource = measured->syncSource;
  }
  return provenance;
}

std::optional<std::int64_t> sessionVideoRecordingDurationMs(const SessionVideoSegment& segment,
                                                           const std::vector<SessionVideoSegment>& segments) {
  std::int64_t total = 0;
  bool anyOfGroup = false;
  for (const auto& other : segments) {
    if (other.groupId != segment.groupId) continue;
    // One file of unknown length makes the sum meaningless, so the segment's own duration is
    // returned instead. Files of 60000 and 30000 ms give 90000, but 60000 and an unknown one give
    // just the segment's own value.
    if (!other.durationMs) return segment.durationMs;
    anyOfGroup = true;
    total = saturatingAdd(total, *other.durationMs);
  }
  // No match happens when the segment is not part of the list; its own duration, possibly none,
  // then stands.
  return anyOfGroup ? std::optional<std::int64_t>(total) : segment.durationMs;
}

// isRecordedPhoneClip compares against this same text, so a group id built any other way is not
// recognised as a recorded phone clip.
std::string recordedPhoneClipGroupId(std::string_view cameraSourceId) {
  return "phone-" + std::string(cameraSourceId);
}

bool isRecordedPhoneClip(const SessionVideoSegment& segment) {
  return session_video::CameraSourceIds::isPhone(segment.sourceId) && segment.groupId == recordedPhoneClipGroupId(segment.sourceId);
}

bool isSessionPhoneRecording(const SessionVideoSegment& segment, const DateTime& sessionStart) {
  if (isRecordedPhoneClip(segment)) return true;
  std::string_view name;
  // The path is used only when no source name is set at all; a name that is set but empty does not
  // fall back to it.
  if (segment.sourceFileName) {
    name = *segment.sourceFileName;
  } else {
    name = segment.localPath;
    // Either slash ends the folder part, and a path without one is used whole.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  }
  return phoneCameraClipOfSession(name, sessionStart).has_value();
}

}  // namespace quorvane::session_video
