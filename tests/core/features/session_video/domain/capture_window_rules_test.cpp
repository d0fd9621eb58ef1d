/*
 * Checks the rules that tie a recording to a camera's start and stop, mainly by comparing the
 * recording's length with that of the captures in a window. Small helpers build windows as
 * millisecond offsets from one fixed instant, and the tests feed them to the rules at the edge of
 * a tolerance and one step past it. The same windows then serve for anchoring clips, judging a
 * seed camera, corroborating with synced recordings and naming recordings by length.
 */
#include "core/features/session_video/domain/capture_window_rules.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

const DateTime kT0 = DateTime::utc(2024, 5, 1, 10, 0, 0);

// Negative offsets are fine and give instants before kT0, as the session start at -20,000 ms
// needs.
DateTime at(std::int64_t ms) { return kT0.plusMilliseconds(ms); }

// A window acknowledged at `startMs` and stopped `lengthMs` later (acknowledged unless told otherwise).
VideoCaptureWindow captured(std::int64_t startMs, std::optional<std::int64_t> lengthMs, bool stopAcknowledged = true) {
  VideoCaptureWindow window;
  // The command lies 300 ms before the acknowledgement, so a rule measuring from the wrong one is
  // caught: a 60,000 ms capture would come out as 60,300.
  window.startCommandAt = at(startMs - 300);
  window.startAcknowledgedAt = at(startMs);
  // Without a length both stop times stay empty, which is how these tests express a capture still
  // open.
  if (lengthMs) {
    window.stopCommandAt = at(startMs + *lengthMs);
    if (stopAcknowledged) window.stopAcknowledgedAt = at(startMs + *lengthMs);
  }
  return window;
}

// Takes both arguments by value and moves from them, so callers can reuse a window they pass in.
// The order of the others is kept, and ties between equally close captures depend on it.
VideoCaptureWindow withOthers(VideoCaptureWindow own, std::vector<VideoCaptureWindow> others) {
  int n = 0;
  for (VideoCaptureWindow& other : others) own.otherCameras.push_back({"cam" + std::to_string(++n), std::move(other)});
  return own;
}

TEST(RecordingLengthTest, SumsChaptersWithSlackOnlyForWholeSeconds) {
  using D = std::vector<std::optional<std::int64_t>>;
  // Two whole-second chapters earn 2,000 ms of slack, but one chapter of 60,500 ms drops the slack
  // to 0 for the entire sum.
  EXPECT_EQ(recordingLength(D{60'000, 60'000}), (RecordingLength{120'000, 2'000}));
  EXPECT_EQ(recordingLength(D{60'000, 60'500}), (RecordingLength{120'500, 0}));
  EXPECT_EQ(recordingLength(D{}), std::nullopt);
  // A zero or missing chapter voids the total instead of being skipped, since a partial sum would
  // pass for the full length.
  EXPECT_EQ(recordingLength(D{60'000, 0}), std::nullopt);
  EXPECT_EQ(recordingLength(D{60'000, std::nullopt}), std::nullopt);
  EXPECT_EQ(recordingLength(D{INT64_MAX, 1}), std::nullopt);  // a hostile sum is no length, not a wrap
}

TEST(CaptureLengthTest, FallsBackToTheCommandedStopButConfirmsOnlyAnAcknowledgedOne) {
  EXPECT_EQ(captureLengthMs(captured(0, 60'000)), 60'000);
  EXPECT_EQ(confirmedCaptureLengthMs(captured(0, 60'000)), 60'000);
  EXPECT_EQ(captureLengthMs(captured(0, 60'000, false)), 60'000);
  EXPECT_EQ(confirmedCaptureLengthMs(captured(0, 60'000, false)), std::nullopt);
  EXPECT_EQ(captureLengthMs(captured(0, 0)), std::nullopt);
  EXPECT_EQ(captureLengthMs(captured(0, std::nullopt)), std::nullopt);
  VideoCaptureWindow subMillisecond = captured(0, 0);
  // A stop 999 microseconds after the start does not fill one millisecond, so it counts as no
  // length, just as a stop at the same instant does.
  subMillisecond.stopAcknowledgedAt = kT0.plusMicroseconds(999);
  EXPECT_EQ(captureLengthMs(subMillisecond), std::nullopt);
}

TEST(LengthFitsCaptureTest, ToleratesFiveSecondsEachWayPlusTheAllowanceShort) {
  const RecordingLength sixty{60'000, 0};
  EXPECT_TRUE(lengthFitsCapture(65'000, sixty));
  EXPECT_FALSE(lengthFitsCapture(65'001, sixty));
  EXPECT_TRUE(lengthFitsCapture(60'000, RecordingLength{65'000, 0}));
  EXPECT_FALSE(lengthFitsCapture(54'999, sixty));
  // The capture may exceed the recording by 5,000 plus the allowance of 10,000, so 75,000 against
  // 60,000 is the last fit.
  EXPECT_TRUE(lengthFitsCapture(75'000, sixty, 10'000));
  EXPECT_FALSE(lengthFitsCapture(44'999, sixty, 10'000));  // the allowance never lets the recording run longer
  // The recording's own slack widens the limit too: 67,000 is 60,000 plus 5,000 plus 2,000.
  EXPECT_TRUE(lengthFitsCapture(67'000, RecordingLength{60'000, 2'000}));
}

TEST(ClipStartAnchorTest, NearestCaptureWithinFiveSecondsAnchorsTheClip) {
  const std::optional<DateTime> clipStart = at(40'000);
  struct Case {
    std::int64_t recordingMs;
    bool anchored;
  };
  // The capture lasts 60,000 ms, so recordings from 55,000 to 65,000 fit, both ends included.
  for (const Case c : {Case{65'000, true}, Case{65'001, false}, Case{55'000, true}, Case{54'999, false}}) {
    const ClipStartAnchor result = clipStartAnchor(clipStart, captured(10'000, 60'000), c.recordingMs);
    EXPECT_EQ(result.fromCaptureWindow, c.anchored) << c.recordingMs;
    // A fitting capture replaces the clip's own start with the acknowledged capture start, and the
    // clip start survives as the fallback. Without a fit the clip start is itself the anchor and
    // there is nothing to fall back to.
    EXPECT_EQ(result.anchor, c.anchored ? at(10'000) : *clipStart) << c.recordingMs;
    EXPECT_EQ(result.fallback, c.anchored ? clipStart : std::nullopt) << c.recordingMs;
  }

  // Equally close captures anchor at the first; a closer later one wins.
  const VideoCaptureWindow tied = withOthers(captured(0, 58'000), {captured(5'000, 62'000), captured(9'000, 60'500)});
  // The captures miss 60,000 by 2,000, 2,000 and 500, so the third wins although it comes last.
  EXPECT_EQ(clipStartAnchor(clipStart, tied, 60'000).anchor, at(9'000));
  const VideoCaptureWindow tiedOnly = withOthers(captured(0, 58'000), {captured(5'000, 62'000)});
  EXPECT_EQ(clipStartAnchor(clipStart, tiedOnly, 60'000).anchor, at(0));
}

TEST(ClipStartAnchorTest, WithoutAFittingCaptureTheSoleClockErrorCorrectsTheClipStart) {
  const std::optional<DateTime> clipStart = at(40'000);
  VideoCaptureWindow window = captured(0, 60'000);
  // An error of zero leaves the clip start as it is, so no fallback is reported either.
  window.cameraClockErrorMs = 0;
  EXPECT_EQ(clipStartAnchor(clipStart, window, std::nullopt), (ClipStartAnchor{clipStart, std::nullopt, false}));
  window.cameraClockErrorMs = 2'500;
  // No capture is near 200,000 ms, so the clock error is subtracted: 40,000 less 2,500 gives
  // 37,500, with the uncorrected start kept as fallback.
  EXPECT_EQ(clipStartAnchor(clipStart, window, 200'000), (ClipStartAnchor{at(37'500), clipStart, false}));
  EXPECT_EQ(clipStartAnchor(std::nullopt, window, std::nullopt), (ClipStartAnchor{}));

  VideoCaptureWindow other = captured(0, 60'000);
  other.cameraClockErrorMs = 1'000;
  // Errors of 2,500 and 1,000 give no single correction to apply, so the clip start stays
  // untouched.
  const VideoCaptureWindow twoErrors = withOthers(window, {other});
  EXPECT_EQ(clipStartAnchor(clipStart, twoErrors, std::nullopt), (ClipStartAnchor{clipStart, std::nullopt, false}));
}

TEST(CaptureWindowSeedFitTest, WithoutAConfirmedLengthTheOwnClockDecides) {
  // The stop was commanded but not acknowledged, so the length is unconfirmed, yet the result
  // still reports the commanded 60,000 ms.
  const VideoCaptureWindow open = captured(0, 60'000, false);
  const RecordingLength recording{60'000, 0};
  const std::int64_t fourteenHoursUs = 14LL * 3'600'000'000;
  struct Case {
    std::optional<std::int64_t> ownClockApartUs;
    bool fits;
    const char* reason;
  };
  // The own clock supports the camera start up to 15 minutes away in either direction, the limit
  // included. One millisecond more speaks against it, up to and including 14 hours. Past that,
  // even by a microsecond, the clock is taken as broken and no longer counts against the fit.
  const Case cases[] = {
      {std::nullopt, true, "lengthUnknownNoOwnClock"},
      {900'000'000, true, "lengthUnknownOwnClockAtCameraStart"},
      {-900'000'000, true, "lengthUnknownOwnClockAtCameraStart"},
      {900'001'000, false, "ownClockElsewhere"},
      {fourteenHoursUs, false, "ownClockElsewhere"},
      {fourteenHoursUs + 1, true, "lengthUnknownOwnClockBroken"},
      {-(fourteenHoursUs + 1), true, "lengthUnknownOwnClockBroken"},
  };
  for (const Case& c : cases) {
    const std::optional<DateTime> ownClock =
        c.ownClockApartUs ? std::optional(kT0.plusMicroseconds(*c.ownClockApartUs)) : std::nullopt;
    const CaptureWindowSeedFit fit = captureWindowSeedFit(open, ownClock, recording, true, 0);
    EXPECT_EQ(fit, (CaptureWindowSeedFit{60'000, c.fits, c.reason})) << c.reason << " " << c.ownClockApartUs.value_or(0);
  }
  // A confirmed length without a recording length is just as unknown.
  EXPECT_EQ(captureWindowSeedFit(captured(0, 60'000), std::nullopt, std::nullopt, true, 0).reason,
            "lengthUnknownNoOwnClock");
}

TEST(CaptureWindowSeedFitTest, ConfirmedLengthsFitOrGoToABetterCamera) {
  const RecordingLength recording{60'000, 0};
  VideoCaptureWindow noStart = captured(0, 60'000);
  // Only the acknowledgement is removed. The start command remains, which shows that it does not
  // stand in for a confirmed start.
  noStart.startAcknowledgedAt.reset();
  EXPECT_EQ(captureWindowSeedFit(noStart, std::nullopt, recording, true, 0),
            (CaptureWindowSeedFit{std::nullopt, false, "noCameraStart"}));
  EXPECT_EQ(captureWindowSeedFit(captured(0, 60'000), std::nullopt, recording, false, 0).reason, "otherCamera");
  // The capture is 6,000 ms too long, beyond the 5,000 tolerance. An allowance of 2,000 raises the
  // limit to 7,000, and the same capture then matches.
  EXPECT_EQ(captureWindowSeedFit(captured(0, 66'000), std::nullopt, recording, true, 0).reason, "lengthMismatch");
  EXPECT_EQ(captureWindowSeedFit(captured(0, 66'000), std::nullopt, recording, true, 2'000).reason, "lengthMatches");

  // Own capture 3 s short of the recording; another camera's 1 s short is the better fit.
  EXPECT_EQ(captureWindowSeedFit(withOthers(captured(0, 57'000), {captured(0, 59'000)}), std::nullopt, recording, true, 0),
            (CaptureWindowSeedFit{57'000, false, "fitsAnotherCamera"}));
  // An excess within the allowance is no miss at all, so no other camera beats it.
  EXPECT_EQ(captureWindowSeedFit(withOthers(captured(0, 63'000), {captured(0, 60'000)}), std::nullopt, recording, true,
                                 3'000)
                .reason,
            "lengthMatches");
  // Equally close is not closer.
  EXPECT_EQ(captureWindowSeedFit(withOthers(captured(0, 58'000), {captured(0, 62'000)}), std::nullopt, recording, true, 0)
                .reason,
            "lengthMatches");
}

TEST(CorroborateCaptureWindowAnchorTest, SyncedRecordingsPinTheCaptureStart) {
  const DateTime sessionStart = at(-20'000);
  // One capture of 60 s at T0; a synced 60 s recording that started 1.5 s after it.
  const VideoCaptureWindow window = captured(0, 60'000);
  // The offset is subtracted from the session start: -20,000 plus 21,500 puts the synced recording
  // at 1,500 ms, which becomes the anchor.
  const std::vector<OtherSessionRecording> synced{{60'000, -21'500}};
  const auto single = corroborateCaptureWindowAnchor(window, 60'000, sessionStart, synced);
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, (CaptureWindowCorroboration{at(1'500), 2'001, 1, false, -21'500}));

  // Two synced recordings disagreeing by 1 s: the anchor sits between them and no offset is estimated.
  const auto two = corroborateCaptureWindowAnchor(window, 60'000, sessionStart, {{60'000, -21'500}, {60'000, -20'501}});
  ASSERT_TRUE(two);
  // The candidates lie at 1,500 and 501 ms. Half of their 999 ms spread, rounded down, is added to
  // the earlier one: 501 plus 499 is 1,000.
  EXPECT_EQ(two->anchor, at(1'000));  // 499 ms past the earliest candidate
  // The tolerance grows by that same 499, so the search from the shared anchor still reaches both
  // candidates.
  EXPECT_EQ(two->searchToleranceMs, 499 + 2'001);
  EXPECT_EQ(two->estimatedOffsetMs, std::nullopt);

  // Nothing agrees within 3 s, nothing was synced, or the clip fits no capture: no corroboration.
  EXPECT_EQ(corroborateCaptureWindowAnchor(window, 60'000, sessionStart, {{60'000, -23'001}}), std::nullopt);
  EXPECT_EQ(corroborateCaptureWindowAnchor(window, 60'000, sessionStart, {{60'000, std::nullopt}}), std::nullopt);
  EXPECT_EQ(corroborateCaptureWindowAnchor(window, 90'000, sessionStart, synced), std::nullopt);
  EXPECT_EQ(corroborateCaptureWindowAnchor(window, std::nullopt, sessionStart, synced), std::nullopt);
}

TEST(CapturesFittingTest, OpenCapturesCountOnlyWhenNoStoppedOneFits) {
  const VideoCaptureWindow window = withOthers(captured(0, 60'000), {captured(1'000, std::nullopt)});
  // The limit here is 2,000 ms, tighter than the 5,000 used for anchoring. At 62,000 the stopped
  // capture still fits and hides the open one; one millisecond more lets the open one through.
  EXPECT_EQ(capturesFitting(window, 62'000), (FittingCaptures{false, {at(0)}}));
  EXPECT_EQ(capturesFitting(window, 62'001), (FittingCaptures{true, {at(1'000)}}));
  // With an unknown length nothing fits, not even the open capture.
  EXPECT_EQ(capturesFitting(window, std::nullopt), (FittingCaptures{}));
  // A capture stopped by command only still fits.
  EXPECT_EQ(capturesFitting(captured(0, 60'000, false), 60'000), (FittingCaptures{false, {at(0)}}));
}

TEST(RecordingsIdentifiedByCaptureLengthTest, EachCaptureNamesOnlyTheRecordingItAlonePicked) {
  const VideoCaptureWindow window = withOthers(captured(0, 60'000), {captured(5'000, 120'000), captured(9'000, std::nullopt)});
  using E = CaptureLengthEntry;
  // The flag marks a candidate. This length misses the 60,000 ms capture by 1,000, and the next
  // one misses the 120,000 ms capture by as much.
  const E sixty{true, RecordingLength{61'000, 0}};
  const E twoMinutes{true, RecordingLength{119'000, 0}};

  const auto both = recordingsIdentifiedByCaptureLength(window, {sixty, twoMinutes, E{false, std::nullopt}});
  // Keys are positions in the input list. The third entry has no length but is no candidate, so it
  // does not silence the other two.
  EXPECT_EQ(both, (std::map<std::size_t, IdentifiedCapture>{{0, {60'000, at(0)}}, {1, {120'000, at(5'000)}}}));

  // A non-candidate picking the same capture takes it from the candidate.
  EXPECT_EQ(recordingsIdentifiedByCaptureLength(window, {sixty, E{false, RecordingLength{60'000, 0}}}),
            (std::map<std::size_t, IdentifiedCapture>{}));
  // A candidate without a length silences everything; a length far from every capture names nothing.
  EXPECT_TRUE(recordingsIdentifiedByCaptureLength(window, {sixty, E{true, std::nullopt}}).empty());
  // 90,000 lies 30,000 ms from both stopped captures, and the open capture does not take it in
  // their place.
  EXPECT_TRUE(recordingsIdentifiedByCaptureLength(window, {E{true, RecordingLength{90'000, 0}}}).empty());
  // Slack widens the reach.
  EXPECT_EQ(recordingsIdentifiedByCaptureLength(window, {E{true, RecordingLength{67'000, 2'000}}}).size(), 1u);
}

TEST(LooksLikeWavPathTest, KnowsTheWaveFamilyInAnyCase) {
  // A bare ".wav" counts, as the ending alone decides; "wav" without a dot below does not.
  for (const char* yes : {"rec.wav", "REC.WAV", "take.Wave", "a.bwf", "field.RF64", ".wav"}) {
    EXPECT_TRUE(looksLikeWavPath(yes)) << yes;
  }
  for (const char* no : {"rec.mp3", "wav", "rec.wav.part", "rec.wavx", "GX010001.MP4", ""}) {
    EXPECT_FALSE(looksLikeWavPath(no)) << no;
  }
}

}  // namespace
}  // namespace quorvane::session_video
