/*
 * Matches recordings to the camera start and stop times kept for a session, mostly by comparing
 * lengths, and falls back on a clip's own clock where no length decides. Chapter durations are
 * first summed into one recording length, which is then held against the capture lengths of the
 * session's own window and its other cameras. From a fit come a start anchor, a narrowed search
 * range, a verdict on a seed or a one-to-one pairing. The functions keep no state and report
 * missing or unusable times as no result or as a named reason.
 */
#include "core/features/session_video/domain/capture_window_rules.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/platform/text/ascii_case.h"

namespace quorvane::session_video {
namespace {

constexpr std::int64_t kAnchorToleranceMs = 5'000;
constexpr std::int64_t kFittingCaptureToleranceMs = 2'000;
constexpr std::int64_t kAgreeingDeltaMs = 3'000;
constexpr std::int64_t kCorroboratedSearchMarginMs = 2'001;
// 15 minutes and, below, 14 hours, in microseconds because captureWindowSeedFit compares raw
// instants.
constexpr std::int64_t kOwnClockAtCameraStartMicros = 900LL * 1'000'000;
constexpr std::int64_t kOwnClockElsewhereMicros = 14LL * 3'600 * 1'000'000;

std::int64_t absMs(std::int64_t value) { return value < 0 ? -value : value; }

// Whole milliseconds from `from` to `to`, truncated toward zero.
std::int64_t millisBetween(const DateTime& from, const DateTime& to) {
  // Differences under a millisecond become 0 in either direction, and -1,500 microseconds gives
  // -1.
  return (to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch()) / 1'000;
}

// The session's own window followed by its other cameras' windows, in their stored order.
std::vector<const VideoCaptureWindow*> windowsOf(const VideoCaptureWindow& window) {
  // The pointers refer into the given window, which must outlive the list. The session's own
  // window comes first, so it wins ties in the strict comparisons made by callers.
  std::vector<const VideoCaptureWindow*> windows{&window};
  for (const SessionCameraCapture& other : window.otherCameras) windows.push_back(&other.window);
  return windows;
}

}  // namespace

std::optional<RecordingLength> recordingLength(const std::vector<std::optional<std::int64_t>>& chapterDurationsMs) {
  if (chapterDurationsMs.empty()) return std::nullopt;
  std::int64_t total = 0;
  bool wholeSeconds = true;
  for (const std::optional<std::int64_t>& duration : chapterDurationsMs) {
    // A single unknown chapter makes the whole length unknown, since a partial sum could fit the
    // wrong capture.
    if (!duration || *duration < 1) return std::nullopt;
    if (__builtin_add_overflow(total, *duration, &total)) return std::nullopt;
    if (*duration % 1'000 != 0) wholeSeconds = false;
  }
  const auto chapters = static_cast<std::int64_t>(chapterDurationsMs.size());
  // Durations that are all whole seconds are treated as rounded, with 1,000 ms of slack per
  // chapter: 60,000 and 30,000 give 90,000 with slack 2,000, while 60,000 and 30,500 give slack 0.
  return RecordingLength{total, wholeSeconds ? 1'000 * chapters : 0};
}

std::optional<std::int64_t> captureLengthMs(const VideoCaptureWindow& window) {
  // The acknowledged stop is preferred; the time of the stop command is used only without one.
  const std::optional<DateTime>& stop = window.stopAcknowledgedAt ? window.stopAcknowledgedAt : window.stopCommandAt;
  if (!window.startAcknowledgedAt || !stop) return std::nullopt;
  const std::int64_t length = millisBetween(*window.startAcknowledgedAt, *stop);
  if (length < 1) return std::nullopt;
  return length;
}

std::optional<std::int64_t> confirmedCaptureLengthMs(const VideoCaptureWindow& window) {
  // With the acknowledgement present, captureLengthMs is bound to use it, so a length based on the
  // command alone never gets through.
  if (!window.stopAcknowledgedAt) return std::nullopt;
  return captureLengthMs(window);
}

// The allowance works one way, for a recording shorter than its capture. With slack 0 and an
// allowance of 3,000, a capture may be up to 8,000 ms longer than the recording but only 5,000 ms
// shorter.
bool lengthFitsCapture(std::int64_t captureMs, const RecordingLength& recording, std::int64_t shortfallAllowanceMs) {
  const std::int64_t tolerance = recording.slackMs + kAnchorToleranceMs;
  return captureMs - recording.durationMs <= tolerance + shortfallAllowanceMs &&
         recording.durationMs - captureMs <= tolerance;
}

ClipStartAnchor clipStartAnchor(const std::optional<DateTime>& clipStart, const VideoCaptureWindow& window,
                                std::optional<std::int64_t> recordingDurationMs) {
  if (recordingDurationMs) {
    const VideoCaptureWindow* nearest = nullptr;
    std::int64_t nearestApart = 0;
    for (const VideoCaptureWindow* candidate : windowsOf(window)) {
      const std::optional<std::int64_t> length = captureLengthMs(*candidate);
      if (!length) continue;
      const std::int64_t apart = absMs(*length - *recordingDurationMs);
      if (apart > kAnchorToleranceMs) continue;
      // The strict comparison keeps the earlier window when two are equally near.
      if (nearest == nullptr || apart < nearestApart) {
        nearest = candidate;
        nearestApart = apart;
      }
    }
    if (nearest != nullptr) return {nearest->startAcknowledgedAt, clipStart, true};
  }
  const std::optional<std::int64_t> clockError = window.soleCameraClockErrorMs();
  // With no known clock error, or an error of zero, the clip's own start is the anchor as it
  // stands.
  if (!clipStart || !clockError || *clockError == 0) return {clipStart, std::nullopt, false};
  // The error is subtracted: a value of 90,000 moves the start 90 s earlier.
  return {clipStart->plusMilliseconds(-*clockError), clipStart, false};
}

std::optional<std::int64_t> ownClockPlacementOffsetMs(const ClipStartAnchor& anchor,
                                                      std::optional<std::int64_t> recordingDurationMs,
                                                      const DateTime& sessionStart, const DateTime& sessionStop) {
  if (!anchor.anchor || anchor.fromCaptureWindow) return std::nullopt;
  const std::int64_t startMs = millisBetween(sessionStart, *anchor.anchor);
  // At least 1 ms, so that a session of no length can still hold a recording that starts with it.
  const std::int64_t sessionMs = std::max<std::int64_t>(millisBetween(sessionStart, sessionStop), 1);
  const std::int64_t lengthMs = recordingDurationMs && *recordingDurationMs >= 1 ? *recordingDurationMs : 1;
  const std::int64_t endMs = startMs + lengthMs;
  // The recording must overlap the session. One that starts 10,000 ms early and lasts 30,000 gets
  // offset 10,000; with an unknown length it counts as 1 ms, ends before the session and gets
  // none.
  if (endMs <= 0 || startMs >= sessionMs) return std::nullopt;
  return -startMs;
}

bool ownClockPlacementWantsLength(const ClipStartAnchor& anchor, std::optional<std::int64_t> recordingDurationMs,
                                  const DateTime& sessionStart) {
  if (!anchor.anchor || anchor.fromCaptureWindow) return false;
  if (recordingDurationMs && *recordingDurationMs >= 1) return false;
  // Only a start before the session makes the length matter in ownClockPlacementOffsetMs, because
  // a later start passes or fails without it.
  return millisBetween(sessionStart, *anchor.anchor) < 0;
}

FittingCaptures capturesFitting(const VideoCaptureWindow& window, std::optional<std::int64_t> lengthMs) {
  if (!lengthMs) return {};
  std::vector<DateTime> kept;
  std::vector<DateTime> open;
  for (const VideoCaptureWindow* candidate : windowsOf(window)) {
    if (!candidate->startAcknowledgedAt) continue;
    const std::optional<DateTime>& stop =
        candidate->stopAcknowledgedAt ? candidate->stopAcknowledgedAt : candidate->stopCommandAt;
    // A capture without any stop has no length to compare, so it is set aside as a weaker
    // candidate.
    if (!stop) {
      open.push_back(*candidate->startAcknowledgedAt);
    } else if (absMs(millisBetween(*candidate->startAcknowledgedAt, *stop) - *lengthMs) <=
               kFittingCaptureToleranceMs) {
      kept.push_back(*candidate->startAcknowledgedAt);
    }
  }
  // Open captures count only when no finished one fits. Both lists may be empty, so callers must
  // check the starts.
  if (!kept.empty()) return {false, std::move(kept)};
  return {true, std::move(open)};
}

std::optional<CaptureWindowCorroboration> corroborateCaptureWindowAnchor(
    const VideoCaptureWindow& window, std::optional<std::int64_t> recordingDurationMs, const DateTime& sessionStart,
    const std::vector<OtherSessionRecording>& otherRecordings) {
  const FittingCaptures own = capturesFitting(window, recordingDurationMs);
  if (own.starts.empty()) return std::nullopt;

  std::vector<std::int64_t> deltasMs;
  for (const OtherSessionRecording& other : otherRecordings) {
    if (!other.measuredOffsetMs) continue;
    // An offset is the session start minus the recording start, so a positive one places the other
    // recording before the session.
    const DateTime otherStart = sessionStart.plusMilliseconds(-*other.measuredOffsetMs);
    for (const DateTime& start : capturesFitting(window, other.durationMs).starts) {
      const std::int64_t delta = millisBetween(start, otherStart);
      // A larger gap means the capture probably isn't the one this recording came from, so it
      // gives no correction.
      if (absMs(delta) <= kAgreeingDeltaMs) deltasMs.push_back(delta);
    }
  }
  if (deltasMs.empty()) return std::nullopt;

  // Candidates by instant; equal instants merge.
  std::set<std::int64_t> candidateMicros;
  for (const DateTime& start : own.starts) {
    for (const std::int64_t delta : deltasMs) {
      // Each possible start is moved by each gap seen on other recordings: a start at 10,000 with
      // gaps 500 and 1,500 gives candidates at 10,500 and 11,500.
      candidateMicros.insert(start.plusMilliseconds(delta).microsecondsSinceEpoch());
    }
  }
  // The set is sorted and can't be empty here, since both the starts and the gaps were checked.
  const DateTime earliest = DateTime::fromEpochMicroseconds(*candidateMicros.begin(), true);
  const DateTime latest = DateTime::fromEpochMicroseconds(*candidateMicros.rbegin(), true);
  const std::int64_t halfSpanMs = millisBetween(earliest, latest) / 2;

  CaptureWindowCorroboration result;
  result.anchor = earliest.plusMilliseconds(halfSpanMs);
  // The range reaches past both outer candidates. Candidates at 10,000 and 14,000 give an anchor
  // at 12,000 and a tolerance of 4,001.
  result.searchToleranceMs = halfSpanMs + kCorroboratedSearchMarginMs;
  result.candidateCaptures = static_cast<int>(own.starts.size());
  result.openCapture = own.open;
  // An offset is estimated only when a single candidate is left; otherwise the anchor is just a
  // midpoint to search around.
  if (candidateMicros.size() == 1) result.estimatedOffsetMs = millisBetween(earliest, sessionStart);
  return result;
}

CaptureWindowSeedFit captureWindowSeedFit(const VideoCaptureWindow& window, const std::optional<DateTime>& ownClockStart,
                                          const std::optional<RecordingLength>& recording, bool sameKindAsPrimary,
                                          std::int64_t shortfallAllowanceMs) {
  const std::optional<std::int64_t> captureMs = captureLengthMs(window);
  if (!window.startAcknowledgedAt) return {captureMs, false, "noCameraStart"};
  if (!sameKindAsPrimary) return {captureMs, false, "otherCamera"};

  const std::optional<std::int64_t> confirmed = confirmedCaptureLengthMs(window);
  // Lengths can't be compared without a confirmed stop and a known recording length, so the clip's
  // own clock decides instead.
  if (!confirmed || !recording) {
    if (!ownClockStart) return {captureMs, true, "lengthUnknownNoOwnClock"};
    const std::int64_t apartMicros =
        ownClockStart->microsecondsSinceEpoch() - window.startAcknowledgedAt->microsecondsSinceEpoch();
    const std::int64_t distance = apartMicros < 0 ? -apartMicros : apartMicros;
    if (distance <= kOwnClockAtCameraStartMicros) return {captureMs, true, "lengthUnknownOwnClockAtCameraStart"};
    // A clock 10 minutes from the camera start fits and one 3 hours away does not, but one 30 days
    // away is taken as broken and no longer counts against the fit.
    if (distance <= kOwnClockElsewhereMicros) return {captureMs, false, "ownClockElsewhere"};
    return {captureMs, true, "lengthUnknownOwnClockBroken"};
  }

  if (!lengthFitsCapture(*confirmed, *recording, shortfallAllowanceMs)) return {captureMs, false, "lengthMismatch"};

  // The miss leaves out the allowed shortfall: capture 68,000, recording 60,000 and allowance
  // 3,000 give 5,000.
  const std::int64_t ownMissMs = recording->durationMs > *confirmed
                                     ? recording->durationMs - *confirmed
                                     : std::max<std::int64_t>(0, *confirmed - recording->durationMs - shortfallAllowanceMs);
  for (const SessionCameraCapture& other : window.otherCameras) {
    const std::optional<std::int64_t> otherLength = captureLengthMs(other.window);
    if (!otherLength) continue;
    const std::int64_t apart = absMs(*otherLength - recording->durationMs);
    // Another camera must be strictly nearer to take the recording, and it gets no shortfall
    // allowance. Its length may rest on a stop command alone.
    if (apart <= recording->slackMs + kAnchorToleranceMs && apart < ownMissMs) {
      return {captureMs, false, "fitsAnotherCamera"};
    }
  }
  return {captureMs, true, "lengthMatches"};
}

std::map<std::size_t, IdentifiedCapture> recordingsIdentifiedByCaptureLength(
    const VideoCaptureWindow& window, const std::vector<CaptureLengthEntry>& entries) {
  for (const CaptureLengthEntry& entry : entries) {
    // A candidate of unknown length could belong to any capture, so no pairing would be certain.
    if (entry.candidate && !entry.length) return {};
  }
  std::vector<IdentifiedCapture> captures;
  for (const VideoCaptureWindow* candidate : windowsOf(window)) {
    if (!candidate->startAcknowledgedAt || !candidate->stopAcknowledgedAt) continue;
    const std::int64_t length = millisBetween(*candidate->startAcknowledgedAt, *candidate->stopAcknowledgedAt);
    if (length >= 1) captures.push_back({length, *candidate->startAcknowledgedAt});
  }

  // The capture each entry picks, by index into `captures`.
  std::vector<std::optional<std::size_t>> picks(entries.size());
  std::vector<int> pickedBy(captures.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries that aren't candidates pick too, so they can contest a capture although they are
    // never returned.
    if (!entries[i].length) continue;
    const RecordingLength& length = *entries[i].length;
    std::optional<std::int64_t> nearestApart;
    for (std::size_t c = 0; c < captures.size(); ++c) {
      const std::int64_t apart = absMs(captures[c].captureMs - length.durationMs);
      if (apart > length.slackMs + kAnchorToleranceMs) continue;
      if (!nearestApart || apart < *nearestApart) {
        nearestApart = apart;
        picks[i] = c;
      }
    }
    if (picks[i]) ++pickedBy[*picks[i]];
  }

  std::map<std::size_t, IdentifiedCapture> identified;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A capture picked twice identifies nothing. With captures of 60,000 and 300,000 and
    // candidates of 59,000, 61,000 and 299,000, only the last is identified.
    if (entries[i].candidate && picks[i] && pickedBy[*picks[i]] == 1) identified.emplace(i, captures[*picks[i]]);
  }
  return identified;
}

// Judges by the ending alone, in any letter case, without looking at the file's content.
bool looksLikeWavPath(std::string_view fileName) {
  const std::string lower = asciiLowerCopy(fileName);
  constexpr std::array<std::string_view, 4> kExtensions{".wav", ".wave", ".bwf", ".rf64"};
  return std::any_of(kExtensions.begin(), kExtensions.end(),
                     [&](std::string_view extension) { return lower.ends_with(extension); });
}

}  // namespace quorvane::session_video
