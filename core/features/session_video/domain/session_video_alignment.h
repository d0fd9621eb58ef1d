#pragma once

// How the camera clips linked to a session line up with its telemetry: the reference clip (the one drawn as
// the background) and its offset, the clip the summary's saved offset holds for, every recording's earliest
// start and the phone-clock lag already taken off. Every placement of footage on the telemetry timeline
// asks this value, so the rules live here once.
//
// Offset convention: a clip offset O places a recording on the telemetry timeline; the position in a
// chapter file at telemetry time t is t + O + (anchor − the chapter's sessionStartMs), the anchor being the
// recording's earliest sessionStartMs.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

// A recording's key: its group id, else its local path. All chapters of one recording share it.
std::string sessionVideoRecordingKey(const SessionVideoSegment& segment);

// A value. The two questions audio placement asks (a clip's offset, a source's anchor) are virtual so a
// test can answer them plainly.
class SessionVideoAlignment {
 public:
  struct Fields {
    std::int64_t referenceOffsetMs = 0;
    std::optional<std::string> referenceRecordingKey;
    std::optional<std::string> referenceSourceId;
    std::int64_t referenceAnchorStartMs = 0;
    std::string placement = "calibration";  // "calibration", "clip", "native" or "uncalibrated"
    // Set together: the clip the summary's offset holds for.
    std::optional<std::string> calibratedRecordingKey;
    std::optional<std::string> calibratedSourceId;
    std::optional<std::int64_t> videoTelemetryOffsetMs;
    std::optional<std::int64_t> calibratedAnchorStartMs;
    std::map<std::string, std::int64_t> anchorStartMsByRecording;
    std::int64_t phoneClockLagMs = 0;

    bool operator==(const Fields&) const = default;
  };

  // Placed by the summary's offset alone, no clips known.
  SessionVideoAlignment() = default;
  explicit SessionVideoAlignment(Fields fields) : f_(std::move(fields)) {}
  SessionVideoAlignment(const SessionVideoAlignment&) = default;
  SessionVideoAlignment& operator=(const SessionVideoAlignment&) = default;
  virtual ~SessionVideoAlignment() = default;

  // The alignment of the segments against the summary's saved offset, alignment id and footage id; no
  // phone-clock lag applied yet.
  static SessionVideoAlignment resolve(const SessionVideoSegment* reference,
                                       const std::vector<SessionVideoSegment>& segments,
                                       const std::optional<std::string>& summaryFootageId,
                                       const std::optional<std::string>& summaryAlignmentId,
                                       std::int64_t summaryOffsetMs);

  const Fields& fields() const { return f_; }
  std::int64_t referenceOffsetMs() const { return f_.referenceOffsetMs; }
  const std::string& placement() const { return f_.placement; }
  std::int64_t phoneClockLagMs() const { return f_.phoneClockLagMs; }

  // The clip's telemetry offset in ms.
  virtual std::int64_t clipOffsetMs(const SessionVideoSegment& segment) const;
  // The offset of a clip without its own offset.
  std::int64_t unalignedClipOffsetMs(std::int64_t anchorStartMs, std::string_view recordingKey,
                                     std::string_view cameraSourceId) const;
  // "calibration", "clip", "native" or "reference" (or the reference clip's own placement).
  std::string placementOf(const SessionVideoSegment& segment) const;
  // The earliest session start recorded for the recording key, or `fallbackMs`.
  virtual std::int64_t anchorStartMsOf(const std::string& recordingKey, std::int64_t fallbackMs) const;

  // The lag taken off every derived offset, once: a second non-zero lag throws std::logic_error
  // "The phone-clock lag is already applied.".
  SessionVideoAlignment withPhoneClockLag(std::int64_t lagMs) const;
  SessionVideoAlignment withReferenceOffset(std::int64_t offsetMs) const;

  bool calibratesReference() const;
  bool savesReferenceOnSummary() const;

  // (anchor start, clip offset) of one segment.
  std::pair<std::int64_t, std::int64_t> groupMappingFor(const SessionVideoSegment& segment) const;

  bool operator==(const SessionVideoAlignment& other) const { return f_ == other.f_; }

 private:
  bool isReferenceKey(std::string_view key) const {
    return f_.referenceRecordingKey && *f_.referenceRecordingKey == key;
  }
  Fields f_;
};

// The segments where their pictures lie on the telemetry timeline: each one moved by its recording's anchor
// start and clip offset (`offsetOverrides` by recording key stands in for a clip offset not saved yet) and by
// the phone-clock lag, so its start and end are the telemetry times of its first frame and of its end. The
// stored start and end are the recording's own clock, which a sync does not change: coverage of laps and
// times asks these.
std::vector<SessionVideoSegment> sessionVideoSegmentsOnTelemetry(
    const SessionVideoAlignment& alignment, std::vector<SessionVideoSegment> segments, std::int64_t phoneClockLagMs,
    const std::map<std::string, std::int64_t>& offsetOverrides = {});

struct SessionVideoAlignmentHash {
  std::size_t operator()(const SessionVideoAlignment& alignment) const;
};

}  // namespace quorvane::session_video
