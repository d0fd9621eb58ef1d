/*
 * Checks how a layout, labels and a track source become the drawn track, date and time text, and
 * how lap sector times become the values of a sector overlay frame. The text tests build a
 * one-widget layout, a source and labels through the small helpers, then run the resolver and read
 * its optional parts. The sector tests ask an overlay, or its static plan and position functions,
 * for the state at chosen session times. Most expectations sit exactly on a boundary, so a change
 * from inclusive to exclusive shows up at once. No state is shared between tests.
 */
#include "core/features/video_overlay/presentation/session_video_track_text.h"

#include <gtest/gtest.h>

#include "core/features/video_overlay/presentation/session_video_sector_overlay.h"

namespace quorvane::video_overlay {
namespace {

using overlay_layouts::OverlayTrackTimeMode;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutWidget;

// The car is switched on in this layout, so an empty car in the result comes from the source
// having none and not from the configuration.
SessionVideoLayoutDocument trackDateLayout(OverlayTrackTimeMode mode, bool visible = true) {
  SessionVideoLayoutWidget widget;
  widget.type = OverlayWidgetType::trackDate;
  widget.visible = visible;
  widget.trackDateConfig.timeMode = mode;
  widget.trackDateConfig.showCar = true;
  SessionVideoLayoutDocument layout;
  layout.widgets = {widget};
  return layout;
}

// The spaces around the name make the tests cover trimming, and the two empty optionals leave the
// source without extra details. The final true lets times of day be shown; one test turns it off.
SessionVideoTrackTextSource sourceAt(int hour, int minute) {
  return SessionVideoTrackTextSource{"  Spa  ", std::nullopt, std::nullopt,
                                     DateTime::utc(2026, 6, 14, hour, minute), true};
}

SessionVideoOverlayLabels labelsIn(std::string locale) {
  SessionVideoOverlayLabels labels;
  labels.dateLocaleName = std::move(locale);
  labels.sectorLabelPattern = "S{section}";
  labels.sectorVsSessionBest = "vs best";
  return labels;
}

TEST(SessionVideoTrackText, EnglishDateAndTwelveHourTimeAreDrawnUpperCaseWithPlainSpaces) {
  const auto text = resolveSessionVideoTrackOverlayText(labelsIn("en_US"), trackDateLayout(OverlayTrackTimeMode::startTime),
                                                        sourceAt(10, 42));
  ASSERT_TRUE(text && text->trackDate);
  EXPECT_EQ(text->trackDate->track, "SPA");
  EXPECT_EQ(text->trackDate->date, "SUN, JUN 14, 2026");
  EXPECT_EQ(text->trackDate->time, "10:42 AM");
  EXPECT_FALSE(text->trackDate->car);
}

TEST(SessionVideoTrackText, OtherLocalesUseLatinDigits) {
  // Arabic locale data can bring its own digits, so finding "2026" proves that Latin digits were
  // asked for. The fallback check rules out that the text passed only because English was used
  // instead.
  for (const char* locale : {"de_DE", "ja_JP", "ar"}) {
    const auto text = resolveSessionVideoTrackOverlayText(labelsIn(locale), trackDateLayout(OverlayTrackTimeMode::off),
                                                          sourceAt(10, 42));
    ASSERT_TRUE(text && text->trackDate && text->trackDate->date) << locale;
    EXPECT_NE(text->trackDate->date->find("2026"), std::string::npos) << locale << ": " << *text->trackDate->date;
    EXPECT_EQ(SessionVideoTrackTextFormats::of(locale, false)->fellBack(), false) << locale;
  }
}

TEST(SessionVideoTrackText, UnknownLocaleFallsBackToEnglish) {
  const auto formats = SessionVideoTrackTextFormats::of("qq_ZZ", false);
  EXPECT_TRUE(formats->fellBack());
  EXPECT_EQ(formats->locale(), "en_US");
  // A fallen-back set is made again at the next request.
  EXPECT_NE(SessionVideoTrackTextFormats::of("qq_ZZ", false), formats);
}

TEST(SessionVideoTrackText, LiveClockOverAnExportWindowAndTheLazyPreviewClock) {
  const auto labels = labelsIn("en_US");
  const auto layout = trackDateLayout(OverlayTrackTimeMode::liveClock);
  // The span gives the end first and the start second. 12,345 ms rounds down to second 12 and
  // 15,000 ms is second 15, both included, which makes the four labels 12, 13, 14 and 15.
  const auto text = resolveSessionVideoTrackOverlayText(labels, layout, sourceAt(10, 42), SessionVideoClockSpan{15'000, 12'345});
  const auto& clock = *text->trackDate->clock;
  EXPECT_EQ(clock.firstSecond, 12);
  EXPECT_EQ(clock.labels->size(), 4u);
  // Times outside the window clamp to the nearest label: 999,999 ms gives the last one and -5,000
  // ms the first, 10:42:12.
  EXPECT_EQ(clock.labelAt(999'999), clock.labels->at(3));
  EXPECT_EQ(clock.labelAt(-5'000), "10:42:12 AM");

  // Thirty hours would need 108,001 labels, but the list is capped at one day of seconds, 86,400.
  // An end before the start still leaves one label, so a lookup has something to return.
  const auto huge = resolveSessionVideoTrackOverlayText(labels, layout, sourceAt(10, 42), SessionVideoClockSpan{30 * 3'600'000LL, 0});
  EXPECT_EQ(huge->trackDate->clock->labels->size(), 86'400u);
  const auto backwards = resolveSessionVideoTrackOverlayText(labels, layout, sourceAt(10, 42), SessionVideoClockSpan{0, 5'000});
  EXPECT_EQ(backwards->trackDate->clock->labels->size(), 1u);

  // Without a span the clock reaches one day either way: 86,400 seconds before, 86,400 after and
  // second zero give 172,801 labels. 61,000 ms is 61 seconds after 10:42:00, hence 10:43:01. This
  // list refuses writes with a logic_error.
  const auto live = resolveSessionVideoTrackOverlayText(labels, layout, sourceAt(10, 42));
  const auto& lazy = *live->trackDate->clock;
  EXPECT_EQ(lazy.firstSecond, -86'400);
  EXPECT_EQ(lazy.labels->size(), 172'801u);
  EXPECT_EQ(lazy.labelAt(61'000), "10:43:01 AM");
  EXPECT_EQ(live->trackDate->timeAt(61'000), "10:43:01 AM");
  EXPECT_THROW(lazy.labels->set(0, "x"), std::logic_error);
  // EXPECT_THROW checks only the type, so the call is repeated to read the message.
  try {
    lazy.labels->set(0, "x");
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "A live clock's labels are fixed.");
  }
}

TEST(SessionVideoTrackText, HiddenWidgetsAndTimesOfDayOff) {
  // With its only widget hidden, the whole result is empty, not a result with empty fields.
  EXPECT_EQ(resolveSessionVideoTrackOverlayText(labelsIn("en_US"), trackDateLayout(OverlayTrackTimeMode::startTime, false),
                                                sourceAt(10, 42)),
            std::nullopt);
  auto source = sourceAt(10, 42);
  // Dropping times of day removes both the fixed time and the running clock, while the date line
  // of the intro title stays. Its subtitle is empty although the car is switched on, because the
  // source supplies nothing for it.
  source.timeOfDayApplies = false;
  SessionVideoLayoutWidget intro;
  intro.type = OverlayWidgetType::introTitle;
  intro.introTitleConfig.showCar = true;
  auto layout = trackDateLayout(OverlayTrackTimeMode::liveClock);
  layout.widgets.push_back(intro);
  const auto text = resolveSessionVideoTrackOverlayText(labelsIn("en_US"), layout, source);
  EXPECT_FALSE(text->trackDate->time || text->trackDate->clock);
  EXPECT_EQ(text->introTitle->dateLine, "SUNDAY, JUNE 14, 2026");
  EXPECT_EQ(text->introTitle->subtitle, std::nullopt);
}

TEST(SessionVideoTrackText, RecordedOffsetGivesTheTracksWallClock) {
  // The offset is in minutes: 08:00 plus 120 reads 10:00. Without an offset the local fields are
  // taken over as they stand and relabelled as UTC, so the result doesn't depend on the machine's
  // time zone; the 5 milliseconds stay and the 7 microseconds are dropped.
  EXPECT_EQ(trackWallClockReading(DateTime::utc(2026, 6, 14, 8, 0), 120), DateTime::utc(2026, 6, 14, 10, 0));
  EXPECT_EQ(trackWallClockReading(DateTime::local(2026, 6, 14, 8, 0, 0, 5, 7), std::nullopt),
            DateTime::utc(2026, 6, 14, 8, 0, 0, 5));
}

SessionRecordingSummary sectorSession() {
  SessionRecordingSummary session;
  SessionLapSummary one;
  one.number = 1;
  one.startedAtMs = 0;
  one.endedAtMs = 30'000;
  one.durationMs = 30'000;
  SessionLapSummary two = one;
  two.number = 2;
  two.startedAtMs = 30'000;
  two.endedAtMs = 59'000;
  two.durationMs = 29'000;
  session.laps = {one, two};
  return session;
}

TEST(SessionVideoSectorOverlayTest, HoldsSummaryAndReuse) {
  const auto session = sectorSession();
  // Sector times are in microseconds, while laps use milliseconds. Lap 2's 9, 10 and 10 seconds
  // add up to its 29,000 ms.
  session_video::SessionVideoSectorTimingSnapshot snapshot(
      3, {{1, {10'000'000, 10'000'000, 10'000'000}}, {2, {9'000'000, 10'000'000, 10'000'000}}}, {}, {});
  SessionVideoSectorOverlay overlay(session, snapshot, labelsIn("en_US"), false, 0);
  const auto lapTwo = session.laps[1];
  // Sector 1 of lap 2 completes at 39,000 ms and is held for 3,000 ms.
  const auto held = overlay.at(lapTwo, 41'999);
  EXPECT_TRUE(held.progress.holdLatestResult);
  // Sector 1 took 9 seconds against 10 in lap 1, hence -1.000. The frame is 11.999 seconds into
  // the lap, and taking off those 9 seconds leaves 2.999 in sector 2.
  EXPECT_EQ(held.comparisons.sessionBestSlot.latestDelta, "-1.000");
  EXPECT_EQ(held.progress.currentSectorLabel, "S2");
  EXPECT_EQ(held.progress.currentSectorElapsed, "2.999");
  EXPECT_FALSE(overlay.at(lapTwo, 42'000).progress.holdLatestResult);
  // Early in lap 2 the finished lap 1's summary is shown; from 3,000 ms lap 2 takes over.
  const auto summary = overlay.at(lapTwo, 31'000);
  EXPECT_EQ(summary.progress.currentSectorIndex, std::nullopt);
  EXPECT_EQ(summary.comparisons.sessionBestSlot.lapSummaryTotalDelta, "--");  // lap 1 has no benchmark
  EXPECT_EQ(summary.comparisons.sessionBestSlot.lapSummaryDeltas.size(), 3u);
  EXPECT_EQ(overlay.at(lapTwo, 33'000).progress.currentSectorIndex, 0);
  // Both frames lie in sector 1 with no new result between them, so the comparisons must match
  // while the elapsed time moves on.
  const auto a = overlay.at(lapTwo, 35'000);
  const auto b = overlay.at(lapTwo, 36'000);
  EXPECT_EQ(a.comparisons, b.comparisons);
  EXPECT_NE(a.progress, b.progress);
}

TEST(SessionVideoSectorOverlayTest, GapInTheSectorTimesStopsTheRun) {
  // Run ends are cumulative and stop at the first missing time, because no later boundary can be
  // placed. The fourth sector's time is still known, so its result is held back until the lap
  // ends.
  const auto plan = SessionVideoSectorOverlay::planOf(4, {1'000'000, 1'000'000, std::nullopt, 1'000'000});
  EXPECT_EQ(plan.runEndsUs, (std::vector<std::int64_t>{1'000'000, 2'000'000}));
  EXPECT_TRUE(plan.resultAtLapEnd);
  SessionLapSummary lap;
  lap.startedAtMs = 0;
  lap.endedAtMs = 5'000;
  const auto driving = SessionVideoSectorOverlay::positionAt(plan, lap, 4'000);
  // At 4,000 ms both known ends, 1,000 and 2,000 ms, have passed, so the position stays in the
  // untimed third sector, index 2. At the lap's end index 3 becomes the latest result, yet index 2
  // doesn't count as completed.
  EXPECT_EQ(driving.currentIndex, 2);
  const auto after = SessionVideoSectorOverlay::positionAt(plan, lap, 5'000);
  EXPECT_EQ(after.latestIndex, 3);
  EXPECT_EQ(after.latestAtMs, 5'000);
  EXPECT_TRUE(after.isCompleted(3));
  EXPECT_FALSE(after.isCompleted(2));
  EXPECT_EQ(formatSectorElapsedMicros(62'384'000), "1:02.384");
  EXPECT_EQ(formatSectorDeltaMicros(0), "+0.000");
}

TEST(SessionVideoSectorOverlayTest, WithoutASnapshotEveryFrameIsEmpty) {
  SessionVideoSectorOverlay overlay(sectorSession(), std::nullopt, labelsIn("en_US"), false, 0);
  const auto values = overlay.at(sectorSession().laps[0], 1'000);
  // The platform lists are compared whole, which fixes the order of the fields as well as the
  // values used when there is nothing to show.
  EXPECT_EQ(values.comparisons.sessionBestSlot.toPlatformList(), (channels::ChannelList{"", channels::ChannelList{}, nullptr, nullptr}));
  EXPECT_EQ(values.progress.toPlatformList(), (channels::ChannelList{nullptr, nullptr, nullptr, false, nullptr}));
}

}  // namespace
}  // namespace quorvane::video_overlay
