/*
 * Exercises the calculations and the gesture state behind the alignment ribbon without creating a
 * widget. Times are in milliseconds, positions in pixels and zoom in milliseconds per pixel, so a
 * larger zoom value shows more time. A gesture runs through start, a number of updates and end;
 * the caller passes its current values into start and update, and the calls that come back are
 * recorded as text, so their order can be compared. The remaining tests check offset text,
 * sampling of traces and sound, and the ruler.
 */
#include "desktop/features/session_video/session_video_alignment_ribbon_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "tests/support/alignment_ribbon_calls.h"

namespace quorvane::desktop {
namespace {

using Band = SessionVideoAlignmentBand;

TEST(AlignmentOffsetTextTest, TypedOffsetsAreReadOrRefused) {
  // A single colon separates minutes from seconds, so "50:12.5" is 50 × 60,000 + 12,500 =
  // 3,012,500. The leading part may exceed 59, as in "75:30", but a part after a colon must stay
  // below 60. Point and comma both work as decimal mark, with at most three decimals, and spaces
  // may surround the sign and the final lower-case "s".
  const struct {
    const char* text;
    // An empty result means the text was refused, which is different from an offset of 0.
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"50:12.5", 3'012'500},     {"1:02:03", 3'723'000},   {"-4.2", -4'200},     {"+1.234s", 1'234},
      {" - 2,5 s ", -2'500},      {"\t-\t2,5\ts\n", -2'500}, {"0:59.999", 59'999}, {"+1:05.123", 65'123},
      {"12.", 12'000},            {"12,5s", 12'500},        {"90", 90'000},       {"1:30", 90'000},
      {"75:30", 4'530'000},       {"1:30:00", 5'400'000},   {"100:00:00", 360'000'000},
      {"", std::nullopt},         {"   ", std::nullopt},    {"1:60", std::nullopt}, {"0:75", std::nullopt},
      {"0:90", std::nullopt},     {"1:60:00", std::nullopt}, {"1.2345", std::nullopt}, {"1:2:3:4", std::nullopt},
      {"5:", std::nullopt},       {":30", std::nullopt},    {"1.5S", std::nullopt}, {"1 min", std::nullopt},
      {"abc", std::nullopt},      {"+-1", std::nullopt},    {"--1", std::nullopt},  {"1:2:60", std::nullopt},
      // Digits beyond ASCII (Arabic-Indic one) are not digits here.
      {"\xD9\xA1", std::nullopt},
      // Hours or minutes whose milliseconds overflow 64 bits, and numbers too long for 64 bits.
      {"9223372036854775:00:00", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"153722867280913:00", std::nullopt},
  };
  // The minute overflow case is the smallest that fails: 153,722,867,280,913 × 60,000 =
  // 9,223,372,036,854,780,000, just above the signed 64-bit maximum of 9,223,372,036,854,775,807.
  for (const auto& c : cases) EXPECT_EQ(parseAlignmentOffsetMs(c.text), c.ms) << '"' << c.text << '"';
}

TEST(AlignmentOffsetTextTest, PrintedOffsetsCarryASignAndReadBack) {
  // The sign is printed even for zero, and there are always three decimals. Minutes appear from
  // 60,000 ms and hours from 3,600,000 ms; -3,723,004 is one hour, two minutes and 3.004 seconds.
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "+0.000s"},          {-1'234, "-1.234s"},          {59'999, "+59.999s"},
      {-59'999, "-59.999s"},   {60'000, "+1:00.000"},        {65'123, "+1:05.123"},
      {3'600'000, "+1:00:00.000"}, {3'725'123, "+1:02:05.123"}, {-3'723'004, "-1:02:03.004"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatAlignmentOffset(c.ms), c.text);
    // Printing and parsing must stay inverse to each other, so a printed offset can be entered
    // again without changing it.
    EXPECT_EQ(parseAlignmentOffsetMs(formatAlignmentOffset(c.ms)), c.ms) << c.text;
  }
  // Values close to a unit boundary or very large: -7,199,999 is one millisecond short of two
  // hours, and 36,000,000,001 is 10,000 hours and one millisecond, beyond 32 bits.
  for (const std::int64_t ms : {1LL, -33LL, 599'999LL, 36'000'000'001LL, -7'199'999LL}) {
    EXPECT_EQ(parseAlignmentOffsetMs(formatAlignmentOffset(ms)), ms) << ms;
  }
}

TEST(AlignmentZoomTest, StepsStayWithinTheLimitsOfClipsAndRecordings) {
  double z = kAlignmentStartMsPerPx;
  std::vector<double> outs;
  while (canAlignmentZoomOut(z, kAlignmentClipMaxMsPerPx)) outs.push_back(z = alignmentZoomOut(z, kAlignmentClipMaxMsPerPx));
  // Zooming out doubles the starting 8 to 16 and 32. The next doubling would give 64 and is held
  // at the clip limit of 40, where the loop's condition turns false.
  EXPECT_EQ(outs, (std::vector<double>{16, 32, 40}));
  z = kAlignmentStartMsPerPx;
  while (canAlignmentZoomIn(z)) z = alignmentZoomIn(z, kAlignmentClipMaxMsPerPx);
  EXPECT_EQ(z, 2.0);
  EXPECT_EQ(clampAlignmentZoom(1e9, kAlignmentAudioMaxMsPerPx), 2000.0);
  EXPECT_EQ(clampAlignmentZoom(1, kAlignmentAudioMaxMsPerPx), 2.0);
  // A maximum below the minimum does not win: the result is still the lower limit of 2.
  EXPECT_EQ(clampAlignmentZoom(10, 0.5), 2.0);

  AlignmentRibbonGestures gestures;
  gestures.setZoom(1000, kAlignmentAudioMaxMsPerPx);
  // Applying a smaller maximum pulls an existing zoom in, here from 1,000 to 40. The zoom of 4
  // further down already fits and is left alone.
  gestures.applyMaximum(kAlignmentClipMaxMsPerPx);
  EXPECT_EQ(gestures.zoom(), 40.0);
  gestures.setZoom(4, kAlignmentClipMaxMsPerPx);
  gestures.applyMaximum(kAlignmentClipMaxMsPerPx);
  EXPECT_EQ(gestures.zoom(), 4.0);
}

TEST(AlignmentKeysTest, ModifiersPickTheStepInOrder) {
  // The arguments are looked at from left to right and the first one that is true decides, so the
  // steps do not add up when several modifiers are held.
  EXPECT_EQ(alignmentKeyStepMs(false, false, false), 33);
  EXPECT_EQ(alignmentKeyStepMs(false, false, true), 1'000);
  EXPECT_EQ(alignmentKeyStepMs(false, true, true), 10'000);
  EXPECT_EQ(alignmentKeyStepMs(true, true, true), 60'000);
}

using Recorded = testing::AlignmentRibbonCalls;

TEST(AlignmentGesturesTest, TenPixelsAtEightMsPerPixelMoveEachBandItsWay) {
  // Ten pixels at the starting 8 ms per pixel make 80 ms. Dragging the telemetry raises the offset
  // to 1,080 and dragging the video lowers it to 920. Dragging both leaves the offset alone and
  // moves the playhead from 5,000 to 4,920, ending in "settle" where the others end in "commit".
  const struct {
    Band band;
    std::vector<std::string> calls;
  } cases[] = {
      {Band::telemetry, {"band telemetry", "preview 1080", "commit 1080"}},
      {Band::video, {"band video", "preview 920", "commit 920"}},
      {Band::both, {"band both", "playhead 4920", "settle 4920"}},
  };
  for (const auto& c : cases) {
    Recorded r;
    AlignmentRibbonGestures g;
    const AlignmentRibbonGestures::Inputs in{.offsetMs = 1'000, .telemetryPlayheadMs = 5'000};
    g.start(c.band, 100, in, r.callbacks());
    EXPECT_TRUE(g.update(1, 110, 1, in, r.callbacks()));
    // While a band is dragged, the value it changes is shown from the gesture, and the other value
    // is passed through as given.
    EXPECT_EQ(g.shownOffsetMs(1'000), c.band == Band::both ? 1'000 : *g.dragValue());
    EXPECT_EQ(g.shownTelemetryMs(5'000), c.band == Band::both ? 4'920 : 5'000);
    // The part after the triangle is the change since the drag began. For both bands the first
    // part is the playhead clock, with 4,920 cut to 0:04.9.
    EXPECT_EQ(alignmentDragReadout(c.band, *g.dragValue(), g.dragStartValue()),
              c.band == Band::both ? "0:04.9  \u00B7  \u0394 -0.080s"
                                   : formatAlignmentOffset(*g.dragValue()) + "  \u00B7  \u0394 " +
                                         (c.band == Band::video ? "-0.080s" : "+0.080s"));
    g.end(r.callbacks());
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_FALSE(g.dragging());
  }
}

TEST(AlignmentGesturesTest, SnapsOntoTheAutomaticOffsetOnlyOnceArmed) {
  // Automatic offset 1,000 ms, 8 ms/px: snap distance 80 ms. The drag lowers the offset 1 px (8 ms) a move.
  Recorded r;
  AlignmentRibbonGestures g;
  // 1,500 is 500 away from the automatic offset, well outside the 80 ms distance, so this drag may
  // snap the first time it comes near.
  AlignmentRibbonGestures::Inputs in{.offsetMs = 1'500, .autoOffsetMs = 1'000};
  g.start(Band::video, 0, in, r.callbacks());
  std::vector<std::int64_t> values;
  for (int x = 1; x <= 80; ++x) {
    g.update(1, x, 1, in, r.callbacks());
    // The entry at index i is the value after i + 1 pixels, so values[51] belongs to x = 52.
    values.push_back(*g.dragValue());
  }
  // 1,500 − 8 × 52 = 1,084; the next step lands within 80 of 1,000 and snaps there.
  EXPECT_EQ(values[51], 1'084);
  EXPECT_EQ(values[52], 1'000);
  // It stays at 1,000 while the exact position lies in 920..1,080, and lets go below 920.
  EXPECT_EQ(values[71], 1'000);  // exact 924
  EXPECT_EQ(values[72], 916);
  g.end(r.callbacks());
  EXPECT_EQ(r.calls.back(), "commit " + std::to_string(values.back()));

  // A drag that starts within the distance does not snap until it once left it.
  AlignmentRibbonGestures near;
  // 1,040 is only 40 away from 1,000, so the drag begins unarmed and its first step shows a plain
  // 1,032. It has to pass beyond 80 once; after that, coming back to exactly 80 away is enough to
  // snap.
  in.offsetMs = 1'040;
  near.start(Band::telemetry, 0, in, r.callbacks());
  near.update(1, -1, 1, in, r.callbacks());  // telemetry: left lowers the offset
  EXPECT_EQ(near.dragValue(), 1'032);
  for (int x = -2; x >= -20; --x) near.update(1, x, 1, in, r.callbacks());  // down to 880: armed
  EXPECT_EQ(near.dragValue(), 880);
  for (int x = -19; x <= -16; ++x) near.update(1, x, 1, in, r.callbacks());  // back to 912, still outside
  EXPECT_EQ(near.dragValue(), 912);
  near.update(1, -15, 1, in, r.callbacks());  // 920: within 80, snaps
  EXPECT_EQ(near.dragValue(), 1'000);
}

TEST(AlignmentGesturesTest, ReleaseWhereItStartedOrAPinchAloneCancels) {
  for (const bool pinch : {false, true}) {
    Recorded r;
    AlignmentRibbonGestures g;
    const AlignmentRibbonGestures::Inputs in{.offsetMs = 500, .maxMsPerPx = kAlignmentClipMaxMsPerPx};
    g.start(Band::video, 50, in, r.callbacks());
    if (pinch) {
      // Two pointers make a pinch. Its focus moves from 50 to 60, but that must not shift the
      // offset, so the end still reports "cancel".
      g.update(2, 60, 0.1, in, r.callbacks());
      EXPECT_EQ(g.zoom(), 40.0);  // 8 ÷ 0.1 = 80, clamped
      g.update(2, 60, 100, in, r.callbacks());
      EXPECT_EQ(g.zoom(), 2.0);
    } else {
      // Ten pixels out and back again return the value to its start. The end compares values, not
      // whether the pointer moved, and so cancels.
      g.update(1, 60, 1, in, r.callbacks());
      g.update(1, 50, 1, in, r.callbacks());
    }
    g.end(r.callbacks());
    EXPECT_EQ(r.calls.back(), "cancel");
  }
  Recorded r;
  // A key step needs no gesture object: 500 - 1,000 = -500 is committed at once, with no preview
  // before it.
  AlignmentRibbonGestures::keyStep(500, -1'000, r.callbacks());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"band video", "commit -500"}));
}

TEST(AlignmentSamplingTest, TracesInterpolateBetweenPointsAndStopAtTheirEnds) {
  // With a maximum of 100, time 200 lies halfway between the values 10 and 30, which gives 20 /
  // 100 = 0.2. Outside the first and last point there is no value at all, not a zero.
  const std::vector<SessionVideoAlignmentPoint> trace{{100, 10}, {300, 30}, {500, 200}};
  EXPECT_EQ(sampleAlignmentTrace(trace, 100, 99), std::nullopt);
  EXPECT_EQ(sampleAlignmentTrace(trace, 100, 501), std::nullopt);
  EXPECT_DOUBLE_EQ(*sampleAlignmentTrace(trace, 100, 100), 0.1);
  EXPECT_DOUBLE_EQ(*sampleAlignmentTrace(trace, 100, 200), 0.2);
  EXPECT_DOUBLE_EQ(*sampleAlignmentTrace(trace, 100, 500), 1.0);  // clamped
  EXPECT_DOUBLE_EQ(*sampleAlignmentTrace(trace, 0, 100), 1.0);    // no maximum: divided by 1, clamped
  const std::vector<SessionVideoAlignmentPoint> one{{1'000, 50}};
  AlignmentAxis axis{.width = 200, .telemetryMs = 1'000, .msPerPx = 8};
  int shown = 0;
  for (const double x : alignmentColumns(axis.width)) {
    if (sampleAlignmentTrace(one, 100, axis.telemetryAt(x))) ++shown;
  }
  // A lone point has no neighbour to interpolate with, so only the column that falls exactly on
  // 1,000 ms shows it.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(sampleAlignmentTrace({}, 1, 0), std::nullopt);
}

TEST(AlignmentSamplingTest, FootageSoundUsesTheClipWindowUpToFiftyMsPerPixelThenTheRecording) {
  // Three levels of 25 ms from 1,000 cover the times up to, but not including, 1,075. Time 1,030
  // falls into the second one.
  SessionVideoAlignmentAudioEnvelope clip;
  clip.startMs = 1'000;
  clip.stepMs = 25;
  clip.levels = {0.0f, 0.5f, 0.25f};
  clip.pitches = {0.0f, 55.0f, 1100.0f};
  SessionVideoAlignmentAudioEnvelope recording;
  recording.stepMs = 100;
  recording.levels.assign(100, 0.1f);
  // Index 45 is the stretch starting at 4,500 ms. It lies inside the first column sampled below
  // but not the second, where 0.1 / 0.8 leaves 0.125.
  recording.levels[45] = 0.8f;
  EXPECT_TRUE(alignmentClipEnvelopeUsable(&clip, 50));
  EXPECT_FALSE(alignmentClipEnvelopeUsable(&clip, 50.5));
  EXPECT_DOUBLE_EQ(*sampleAlignmentAudio(&clip, nullptr, 8, 1'030), 1.0);  // 0.5 of a loudest 0.5
  EXPECT_EQ(sampleAlignmentAudio(&clip, nullptr, 8, 1'075), std::nullopt);
  EXPECT_EQ(sampleAlignmentAudio(&clip, nullptr, 8, 900), std::nullopt);
  // At 2000 ms/px one 2 px column spans 40 bins of 100 ms: the loudest of them.
  EXPECT_NEAR(*sampleAlignmentAudio(&clip, &recording, 2000, 1'000), 1.0, 1e-6);  // bins 10..49, loudest 0.8 of 0.8
  EXPECT_NEAR(*sampleAlignmentAudio(&clip, &recording, 2000, 5'000), 0.125, 1e-6);  // bins 50..89
  EXPECT_EQ(sampleAlignmentAudio(nullptr, &recording, 2000, 10'000), std::nullopt);
  // A pitch of 0 means none was found and gives no value. The two other pitches, 55 and 1100, land
  // on the ends of the scale, 0 and 1.
  EXPECT_EQ(sampleAlignmentPitch(clip, 1'000), std::nullopt);
  EXPECT_DOUBLE_EQ(*sampleAlignmentPitch(clip, 1'025), 0.0);
  EXPECT_DOUBLE_EQ(*sampleAlignmentPitch(clip, 1'050), 1.0);
  EXPECT_TRUE(clip.hasPitch());

  SessionVideoAlignmentAudioEnvelope silent;
  silent.levels = {0, 0};
  // Silence reports a loudest level of 1, so dividing by it stays defined.
  EXPECT_EQ(silent.maxAmplitude(), 1.0);
  video_sync::RecordingLoudnessEnvelope loudness;
  loudness.binMs = 100;
  // Decibels from -60 to 0 are mapped onto 0 to 1, so -30 becomes 0.5, and values beyond either
  // end are clamped.
  loudness.levelsDb = {-30.0f, -90.0f, 6.0f};
  const auto overview = SessionVideoAlignmentAudioEnvelope::fromRecordingLoudness(loudness, "track");
  EXPECT_EQ(overview.levels, (std::vector<float>{0.5f, 0.0f, 1.0f}));
}

// A picked recording takes the ribbon to its own time, unless it is heard where the ribbon stands: the sound
// that sits at 2:30 of the session is not aligned on a ruler showing 5:12-5:18.
TEST(AlignmentRulerTest, APickedRecordingShowsWhereItIsHeard) {
  struct Case {
    const char* what;
    // A recording is heard from -offsetMs - rebaseMs onwards for its duration, the end excluded.
    // With -150,000 and -400 that start is 150,400. An empty viewMs means the ribbon stays where
    // it is. In the last case the rebase decides: 150,200 would lie inside the sound without it,
    // but is before its start with it.
    std::int64_t telemetryMs, offsetMs, rebaseMs, durationMs;
    std::optional<std::int64_t> viewMs;
  };
  const Case cases[] = {
      {"heard after the ribbon's time", 315'000, -150'000, 0, 20'000, 150'000},
      {"heard before it", 10'000, -150'000, 0, 20'000, 150'000},
      {"heard where the ribbon stands", 160'000, -150'000, 0, 20'000, std::nullopt},
      {"its first millisecond is heard", 150'000, -150'000, 0, 20'000, std::nullopt},
      {"its end is not", 170'000, -150'000, 0, 20'000, 150'000},
      {"started before the session", 0, 30'000, 0, 20'000, -30'000},
      {"on the phone's clock, 400 ms behind", 315'000, -150'000, -400, 20'000, 150'400},
      {"heard there only through the phone's lag", 150'200, -150'000, -400, 20'000, 150'400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alignmentRecordingViewMs(c.telemetryMs, c.offsetMs, c.rebaseMs, c.durationMs), c.viewMs) << c.what;
  }
}

TEST(AlignmentRulerTest, TicksLieAtLeastFiftySixPixelsApartAndAreLabelledInWholeSeconds) {
  EXPECT_EQ(alignmentTickStepMs(8), 1'000);         // 448 ms
  EXPECT_EQ(alignmentTickStepMs(40), 5'000);        // 2,240 ms
  EXPECT_EQ(alignmentTickStepMs(2000), 120'000);    // 112,000 ms
  // 56 pixels at this zoom need at least 5,600,000 ms, and the next larger step offered is two
  // hours.
  EXPECT_EQ(alignmentTickStepMs(100'000), 7'200'000);
  const AlignmentAxis axis{.width = 400, .telemetryMs = 10'000, .msPerPx = 20};
  const auto ticks = alignmentTicks(axis);
  ASSERT_FALSE(ticks.empty());
  // 400 pixels at 20 ms make 8,000 ms centred on 10,000, so the view runs from 6,000 to 14,000,
  // and ticks on both edges count as visible.
  EXPECT_EQ(ticks.front(), 6'000);
  EXPECT_EQ(ticks.back(), 14'000);
  for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE((ticks[i] - ticks[i - 1]) / axis.msPerPx, 56);
  EXPECT_EQ(alignmentTickLabel(185'000), "3:05");
  EXPECT_EQ(alignmentTickLabel(-5'000), "-0:05");
  // Labels cut the fraction off, so 3,785,999 reads 1:03:05 and not 1:03:06.
  EXPECT_EQ(alignmentTickLabel(3'785'999), "1:03:05");
  EXPECT_EQ(alignmentPlayheadClock(185'200), "3:05.2");
  EXPECT_EQ(alignmentPlayheadClock(7'000), "0:07.0");
  // The playhead clock has no negative side: a time slightly before zero reads as zero.
  EXPECT_EQ(alignmentPlayheadClock(-40), "0:00.0");
  EXPECT_EQ(alignmentDragReadout(Band::video, 1'267, 1'234), "+1.267s  \u00B7  \u0394 +0.033s");
  EXPECT_EQ(alignmentDragReadout(Band::both, 185'200, 185'700), "3:05.2  \u00B7  \u0394 -0.500s");
}

}  // namespace
}  // namespace quorvane::desktop
