/*
 * Works out one telemetry offset per camera recording from the offsets saved on clips and on the
 * summary. `resolve` first finds each recording's earliest start, then the clip the summary's
 * offset belongs to, then the reference clip's offset and placement. Later queries read that
 * state: the reference answers with its stored offset, a clip with its own offset uses that, and
 * the rest are derived from the calibrated recording, the reference or the clip's own clock. The
 * `with…` methods return changed copies and leave the original as it was.
 */
#include "core/features/session_video/domain/session_video_alignment.h"

#include <functional>
#include <stdexcept>

#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/session_video/domain/session_video_footage.h"

namespace quorvane::session_video {

std::string sessionVideoRecordingKey(const SessionVideoSegment& segment) {
  return segment.groupId.empty() ? segment.localPath : segment.groupId;
}

SessionVideoAlignment SessionVideoAlignment::resolve(const SessionVideoSegment* reference,
                                                     const std::vector<SessionVideoSegment>& segments,
                                                     const std::optional<std::string>& summaryFootageId,
                                                     const std::optional<std::string>& summaryAlignmentId,
                                                     std::int64_t summaryOffsetMs) {
  Fields f;
  for (const auto& segment : segments) {
    const auto key = sessionVideoRecordingKey(segment);
    // Keeps the smallest start, whatever order the chapters come in: starts of 600000 and 0 under
    // one key leave 0.
    const auto found = f.anchorStartMsByRecording.find(key);
    if (found == f.anchorStartMsByRecording.end() || found->second > segment.sessionStartMs) {
      f.anchorStartMsByRecording[key] = segment.sessionStartMs;
    }
  }
  // Without a reference clip the summary's offset is kept as it is and no calibrated recording is
  // set, though the anchors collected above stay available.
  if (!reference) {
    f.referenceOffsetMs = summaryOffsetMs;
    f.placement = "calibration";
    return SessionVideoAlignment(std::move(f));
  }
  const auto referenceKey = sessionVideoRecordingKey(*reference);
  // The reference need not be among `segments`; a recording without an anchor falls back to the
  // clip's own start.
  const auto anchorOf = [&](const SessionVideoSegment& segment) {
    const auto found = f.anchorStartMsByRecording.find(sessionVideoRecordingKey(segment));
    return found == f.anchorStartMsByRecording.end() ? segment.sessionStartMs : found->second;
  };
  const auto referenceAnchor = anchorOf(*reference);
  const bool calibrates = session_video::sessionVideoSummaryCalibrates(*reference, summaryFootageId);

  const SessionVideoSegment* calibrated = nullptr;
  // A zero offset without a footage id counts as no calibration at all. A footage id picks the
  // first matching segment, and the reference is taken only when none matches and the summary
  // calibrates it.
  if (summaryOffsetMs != 0 || summaryFootageId) {
    if (summaryFootageId) {
      const auto wanted = session_video::canonicalSessionVideoFootageId(*summaryFootageId);
      for (const auto& segment : segments) {
        if (session_video::sessionVideoFootageId(segment) == wanted) {
          calibrated = &segment;
          break;
        }
      }
    }
    if (!calibrated && calibrates) calibrated = reference;
  }
  bool superseded = false;
  // The reference's own offset was saved under another alignment id than the summary now carries,
  // so the summary's offset replaces it.
  if (reference->syncOffsetMs && reference->summaryAlignmentId && calibrates &&
      reference->summaryAlignmentId != summaryAlignmentId) {
    superseded = true;
    calibrated = reference;
  }
  const bool phoneReference = session_video::CameraSourceIds::isPhone(reference->sourceId);
  const auto setCalibrated = [&](const SessionVideoSegment& segment, std::int64_t offset) {
    f.calibratedRecordingKey = sessionVideoRecordingKey(segment);
    f.calibratedSourceId = segment.sourceId;
    f.videoTelemetryOffsetMs = offset;
    f.calibratedAnchorStartMs = anchorOf(segment);
  };
  if (!reference->syncOffsetMs || superseded) {
    const bool same = calibrated && sessionVideoRecordingKey(*calibrated) == referenceKey;
    // Minus the anchor places a phone clip by its own clock: with an anchor of 3000, telemetry
    // time 5000 falls at file position 2000.
    f.referenceOffsetMs = same ? summaryOffsetMs : phoneReference ? -referenceAnchor : 0;
    f.placement = same ? "calibration" : phoneReference ? "native" : "uncalibrated";
    if (calibrated) setCalibrated(*calibrated, summaryOffsetMs);
  } else {
    f.referenceOffsetMs = *reference->syncOffsetMs;
    f.placement = "clip";
    // The summary's offset stays in use for a different calibrated recording; otherwise the
    // reference's own offset becomes the base from which other clips are derived.
    if (calibrated && sessionVideoRecordingKey(*calibrated) != referenceKey) {
      setCalibrated(*calibrated, summaryOffsetMs);
    } else {
      f.calibratedRecordingKey = referenceKey;
      f.calibratedSourceId = reference->sourceId;
      f.videoTelemetryOffsetMs = *reference->syncOffsetMs;
      f.calibratedAnchorStartMs = referenceAnchor;
    }
  }
  f.referenceRecordingKey = referenceKey;
  f.referenceSourceId = reference->sourceId;
  f.referenceAnchorStartMs = referenceAnchor;
  return SessionVideoAlignment(std::move(f));
}

std::int64_t SessionVideoAlignment::clipOffsetMs(const SessionVideoSegment& segment) const {
  const auto key = sessionVideoRecordingKey(segment);
  // The reference is tested before the clip's saved offset, because `withReferenceOffset` may have
  // replaced that offset in this value only.
  if (isReferenceKey(key)) return f_.referenceOffsetMs;
  if (segment.syncOffsetMs) return *segment.syncOffsetMs - f_.phoneClockLagMs;
  return unalignedClipOffsetMs(anchorStartMsOf(key, segment.sessionStartMs), key, segment.sourceId);
}

std::int64_t SessionVideoAlignment::unalignedClipOffsetMs(std::int64_t anchorStartMs, std::string_view recordingKey,
                                                          std::string_view cameraSourceId) const {
  if (isReferenceKey(recordingKey)) return f_.referenceOffsetMs;
  const bool phone = session_video::CameraSourceIds::isPhone(cameraSourceId);
  if (!f_.calibratedRecordingKey) {
    // Only the phone branch subtracts the lag; `referenceOffsetMs` already had it taken off in
    // `withPhoneClockLag`.
    return phone ? -anchorStartMs - f_.phoneClockLagMs
                 : f_.referenceOffsetMs + f_.referenceAnchorStartMs - anchorStartMs;
  }
  // A phone clip is not derived from a calibrated camera that is not a phone; it keeps its own
  // clock instead.
  if (recordingKey != *f_.calibratedRecordingKey && phone &&
      !session_video::CameraSourceIds::isPhone(f_.calibratedSourceId.value_or(""))) {
    return -anchorStartMs - f_.phoneClockLagMs;
  }
  // Keeps the distance between the two starts: a calibrated offset of 500 at anchor 2000 gives a
  // clip at anchor 10000 the offset -7500, so its first frame falls at telemetry time 7500.
  return f_.videoTelemetryOffsetMs.value_or(0) + f_.calibratedAnchorStartMs.value_or(0) - anchorStartMs;
}

// Follows the same order of cases as `clipOffsetMs` and `unalignedClipOffsetMs`; a change to one
// has to be made in the others, or the label no longer tells where the offset came from.
std::string SessionVideoAlignment::placementOf(const SessionVideoSegment& segment) const {
  const auto key = sessionVideoRecordingKey(segment);
  if (isReferenceKey(key)) return f_.placement;
  if (segment.syncOffsetMs) return "clip";
  const bool phone = session_video::CameraSourceIds::isPhone(segment.sourceId);
  if (!f_.calibratedRecordingKey) return phone ? "native" : "reference";
  if (key != *f_.calibratedRecordingKey && phone && !session_video::CameraSourceIds::isPhone(f_.calibratedSourceId.value_or(""))) {
    return "native";
  }
  return "calibration";
}

std::int64_t SessionVideoAlignment::anchorStartMsOf(const std::string& recordingKey, std::int64_t fallbackMs) const {
  const auto found = f_.anchorStartMsByRecording.find(recordingKey);
  return found == f_.anchorStartMsByRecording.end() ? fallbackMs : found->second;
}

SessionVideoAlignment SessionVideoAlignment::withPhoneClockLag(std::int64_t lagMs) const {
  if (lagMs == 0) return *this;
  // The stored offsets are reduced below, so a second pass would take the lag off them twice.
  if (f_.phoneClockLagMs != 0) throw std::logic_error("The phone-clock lag is already applied.");
  Fields f = f_;
  f.referenceOffsetMs -= lagMs;
  if (f.videoTelemetryOffsetMs) *f.videoTelemetryOffsetMs -= lagMs;
  f.phoneClockLagMs = lagMs;
  return SessionVideoAlignment(std::move(f));
}

SessionVideoAlignment SessionVideoAlignment::withReferenceOffset(std::int64_t offsetMs) const {
  // An unchanged offset returns early, so the placement label stays as it was too.
  if (offsetMs == f_.referenceOffsetMs) return *this;
  Fields f = f_;
  f.referenceOffsetMs = offsetMs;
  if (!f_.referenceRecordingKey) return SessionVideoAlignment(std::move(f));
  // When the summary's offset belongs to the reference, or to no clip yet, the calibration moves
  // along and clips derived from it shift as well. Otherwise only the reference moves, and the
  // other recording keeps the calibration.
  if (savesReferenceOnSummary()) {
    f.placement = "calibration";
    f.calibratedRecordingKey = f_.referenceRecordingKey;
    f.calibratedSourceId = f_.referenceSourceId;
    f.videoTelemetryOffsetMs = offsetMs;
    f.calibratedAnchorStartMs = f_.referenceAnchorStartMs;
  } else {
    f.placement = "clip";
  }
  return SessionVideoAlignment(std::move(f));
}

bool SessionVideoAlignment::calibratesReference() const {
  // The first test matters because two empty optionals compare equal.
  return f_.calibratedRecordingKey && f_.calibratedRecordingKey == f_.referenceRecordingKey;
}

bool SessionVideoAlignment::savesReferenceOnSummary() const {
  return !f_.calibratedRecordingKey || calibratesReference();
}

std::pair<std::int64_t, std::int64_t> SessionVideoAlignment::groupMappingFor(const SessionVideoSegment& segment) const {
  return {anchorStartMsOf(sessionVideoRecordingKey(segment), segment.sessionStartMs), clipOffsetMs(segment)};
}

std::vector<SessionVideoSegment> sessionVideoSegmentsOnTelemetry(
    const SessionVideoAlignment& alignment, std::vector<SessionVideoSegment> segments, std::int64_t phoneClockLagMs,
    const std::map<std::string, std::int64_t>& offsetOverrides) {
  for (auto& segment : segments) {
    const auto key = sessionVideoRecordingKey(segment);
    const auto overridden = offsetOverrides.find(key);
    // With no lag, an anchor of 2000 and an offset of 500, the shift is -2500: a chapter stored as
    // 2000 to 9000 becomes -500 to 6500. Anchors come from the alignment, so moving one chapter
    // does not disturb the next.
    const std::int64_t offset =
        overridden != offsetOverrides.end() ? overridden->second : alignment.clipOffsetMs(segment);
    // A frame at file position f shows telemetry f + start + lag − (offset + anchor).
    const std::int64_t shift = phoneClockLagMs - offset - alignment.anchorStartMsOf(key, segment.sessionStartMs);
    segment.sessionStartMs += shift;
    segment.sessionEndMs += shift;
  }
  return segments;
}

// Mixes in the same fields that `operator==` compares, so equal alignments get equal hashes. A
// field left out of the comparison must stay out of here too.
std::size_t SessionVideoAlignmentHash::operator()(const SessionVideoAlignment& alignment) const {
  const auto& f = alignment.fields();
  std::size_t seed = 0;
  const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  const std::hash<std::string> text;
  const std::hash<std::int64_t> number;
  const auto optionalText = [&](const std::optional<std::string>& value) { return value ? text(*value) : 0x51; };
  const auto optionalNumber = [&](const std::optional<std::int64_t>& value) { return value ? number(*value) : 0x53; };
  mix(number(f.referenceOffsetMs));
  mix(optionalText(f.referenceRecordingKey));
  mix(optionalText(f.referenceSourceId));
  mix(number(f.referenceAnchorStartMs));
  mix(text(f.placement));
  mix(optionalText(f.calibratedRecordingKey));
  mix(optionalText(f.calibratedSourceId));
  mix(optionalNumber(f.videoTelemetryOffsetMs));
  mix(optionalNumber(f.calibratedAnchorStartMs));
  std::size_t entries = 0;  // the sum does not depend on the entries' order
  for (const auto& [key, start] : f.anchorStartMsByRecording) entries += text(key) * 31 + number(start);
  mix(entries);
  mix(number(f.phoneClockLagMs));
  return seed;
}

}  // namespace quorvane::session_video
