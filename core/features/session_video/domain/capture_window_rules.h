#pragma once

// Rules that read a session's camera capture stamps against the length of a recording: the length of a
// recording split into chapters, the instant to search around for a clip's start, the capture windows that
// recordings already synchronised confirm, and whether a capture window may seed the camera-timer estimate.
// None keeps state; absent inputs give absent or negative answers, never a failure.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/domain/video_capture_window.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// A recording's length: the sum of its chapters and how far a container that rounds durations to whole
// seconds may be off.
struct RecordingLength {
  std::int64_t durationMs = 0;
  std::int64_t slackMs = 0;

  bool operator==(const RecordingLength&) const = default;
};

// The chapter durations in order; none when there are none or one is missing or below 1 ms.
std::optional<RecordingLength> recordingLength(const std::vector<std::optional<std::int64_t>>& chapterDurationsMs);

// From the acknowledged start to the acknowledged stop (else the commanded stop), whole milliseconds; none
// without both stamps or below 1 ms.
std::optional<std::int64_t> captureLengthMs(const VideoCaptureWindow& window);
// The capture length, only when the stop was acknowledged.
std::optional<std::int64_t> confirmedCaptureLengthMs(const VideoCaptureWindow& window);

// Whether a capture of `captureMs` can be the recording: it may exceed the recording by the slack plus
// 5 s plus the allowance, and fall short of it by the slack plus 5 s.
bool lengthFitsCapture(std::int64_t captureMs, const RecordingLength& recording, std::int64_t shortfallAllowanceMs = 0);

// Where to search for a clip's start: `anchor` first, then `fallback`; `fromCaptureWindow` when the anchor
// is a camera's acknowledged start.
struct ClipStartAnchor {
  std::optional<DateTime> anchor;
  std::optional<DateTime> fallback;
  bool fromCaptureWindow = false;

  bool operator==(const ClipStartAnchor&) const = default;
};

// The acknowledged start of the capture (own or another camera's) whose length lies nearest the recording's,
// within 5 s; else the clip start corrected by the session's sole measured camera clock error.
ClipStartAnchor clipStartAnchor(const std::optional<DateTime>& clipStart, const VideoCaptureWindow& window,
                                std::optional<std::int64_t> recordingDurationMs);

// The camera-timer estimate a recording's own clock gives: the offset that puts the clip's start at its
// anchor on the session timeline (t = 0 at `sessionStart`), when the recording overlaps the session by that
// clock (a recording of unknown length by its start alone). None for an anchor that is a capture window's
// acknowledged start (the window's own seed speaks for those) and without an anchor.
std::optional<std::int64_t> ownClockPlacementOffsetMs(const ClipStartAnchor& anchor,
                                                      std::optional<std::int64_t> recordingDurationMs,
                                                      const DateTime& sessionStart, const DateTime& sessionStop);

// Whether the recording's own clock starts it before the session while its length is unknown: then only that
// length could say whether it runs on into the session, and the own-clock estimate has none to give.
bool ownClockPlacementWantsLength(const ClipStartAnchor& anchor, std::optional<std::int64_t> recordingDurationMs,
                                  const DateTime& sessionStart);

// The acknowledged capture starts that fit a length within 2 s; when none does, the starts of captures
// whose stop was never stamped, with `open` set.
struct FittingCaptures {
  bool open = false;
  std::vector<DateTime> starts;

  bool operator==(const FittingCaptures&) const = default;
};
FittingCaptures capturesFitting(const VideoCaptureWindow& window, std::optional<std::int64_t> lengthMs);

// Another recording of the session, with its offset when it was synchronised.
struct OtherSessionRecording {
  std::optional<std::int64_t> durationMs;
  std::optional<std::int64_t> measuredOffsetMs;  // session start minus the recording's start
};

// The capture start that the capture window and recordings already synchronised agree on.
struct CaptureWindowCorroboration {
  DateTime anchor;
  std::int64_t searchToleranceMs = 0;
  int candidateCaptures = 0;
  bool openCapture = false;
  std::optional<std::int64_t> estimatedOffsetMs;

  bool operator==(const CaptureWindowCorroboration&) const = default;
};
std::optional<CaptureWindowCorroboration> corroborateCaptureWindowAnchor(
    const VideoCaptureWindow& window, std::optional<std::int64_t> recordingDurationMs, const DateTime& sessionStart,
    const std::vector<OtherSessionRecording>& otherRecordings);

// Whether the capture window may seed the camera-timer estimate of a recording, and why.
struct CaptureWindowSeedFit {
  std::optional<std::int64_t> captureMs;
  bool fits = false;
  std::string reason;  // "noCameraStart", "otherCamera", "lengthUnknownNoOwnClock", ...

  bool operator==(const CaptureWindowSeedFit&) const = default;
};
CaptureWindowSeedFit captureWindowSeedFit(const VideoCaptureWindow& window, const std::optional<DateTime>& ownClockStart,
                                          const std::optional<RecordingLength>& recording, bool sameKindAsPrimary,
                                          std::int64_t shortfallAllowanceMs);

// A recording of the session's footage, as the capture-length identification reads it.
struct CaptureLengthEntry {
  bool candidate = false;
  std::optional<RecordingLength> length;
};
// A camera capture that identified a recording.
struct IdentifiedCapture {
  std::int64_t captureMs = 0;
  DateTime startedAt;

  bool operator==(const IdentifiedCapture&) const = default;
};
// Which candidate entries the session's acknowledged captures (start and stop both acknowledged) identify
// by length: each entry with a length picks the nearest capture within its slack plus 5 s, the first on a
// tie; a candidate keeps its capture when no other entry picked it. Empty when a candidate has no length.
std::map<std::size_t, IdentifiedCapture> recordingsIdentifiedByCaptureLength(
    const VideoCaptureWindow& window, const std::vector<CaptureLengthEntry>& entries);

// Whether a file name is a WAV-family recording: ".wav", ".wave", ".bwf" or ".rf64" in any letter case.
bool looksLikeWavPath(std::string_view fileName);

}  // namespace quorvane::session_video
