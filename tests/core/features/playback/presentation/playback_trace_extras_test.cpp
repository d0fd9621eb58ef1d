/*
 * Checks what playback derives from recorded samples: step lookups for gear, throttle and brake,
 * speed markers for corners, and the extra trace series. The tests put hand-made rows or a
 * generated circuit session into SessionPlaybackData::make and pass the result to the function
 * under test. Two clocks run through them: the lookups move OBD times by the session's delivery
 * lag onto the GPS receipt clock, while the extra series leave OBD times as recorded. Corner
 * detection depends further on whether the rows are treated as one closed lap or as an open
 * stretch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/gps/domain/session_gps_brake_estimate.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/playback/presentation/playback_corner_speed_markers.h"
#include "core/features/playback/presentation/playback_extra_trace_series.h"
#include "tests/support/sample_tables.h"
#include "tests/support/coaching_traces.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::playback {
namespace {

using samples::GpsSampleFields;
using samples::TelemetrySampleFields;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

using testing::gpsTableOf;
using testing::obdTableOf;

// The latitude grows with time, so rows at different times lie at different places. The lag is
// zero unless a test needs the two clocks to differ.
GpsSampleFields fix(std::int64_t elapsedMs, std::int64_t lagMs = 0) {
  return {.elapsedMs = elapsedMs,
          .latitude = 47.0 + static_cast<double>(elapsedMs) * 1e-7,
          .longitude = 8.5,
          .speedKph = 100,
          .deliveryLagMs = lagMs};
}

std::vector<std::string> idsOf(const std::vector<TelemetryTraceSeries>& series) {
  std::vector<std::string> ids;
  for (const auto& one : series) ids.push_back(one.id());
  return ids;
}

// The pointer refers into the given vector, so that vector must outlive it; a temporary must not
// be passed. An id that is not there gives null.
const TelemetryTraceSeries* seriesWithId(const std::vector<TelemetryTraceSeries>& series, const std::string& id) {
  for (const auto& one : series) {
    if (one.id() == id) return &one;
  }
  return nullptr;
}

TEST(PlaybackStepLookupTest, HoldsEachValueUntilTheNextEntry) {
  EXPECT_EQ(PlaybackStepLookup::of({}, {}), std::nullopt);
  EXPECT_EQ(PlaybackStepLookup::of({100}, {}), std::nullopt);  // cut to the shorter: nothing left
  // Four times meet three values, so the entry at 400 is dropped and 3.0 holds from 300 onwards.
  const auto lookup = PlaybackStepLookup::of({100, 200, 300, 400}, {1.0, std::nullopt, 3.0});
  ASSERT_TRUE(lookup);
  EXPECT_EQ(lookup->size(), 3u);
  struct Case {
    std::int64_t ms;
    std::optional<double> value;
  };
  // A time before the first entry takes the first value. An empty value is held like any other:
  // 200 to 299 give nothing rather than falling back to 1.0.
  const Case cases[] = {{-50, 1.0}, {100, 1.0}, {150, 1.0}, {200, std::nullopt}, {299, std::nullopt},
                        {300, 3.0}, {5000, 3.0}};
  for (const auto& c : cases) EXPECT_EQ(lookup->at(c.ms), c.value) << c.ms;
  // Times out of order stay inside the list.
  const auto unsorted = PlaybackStepLookup::of({300, 100, 200}, {3.0, 1.0, 2.0});
  // Every entry has a value, so an empty answer would mean that the search left the list. Which of
  // the values is returned is left open.
  for (std::int64_t ms : {-1, 150, 250, 400}) EXPECT_TRUE(unsorted->at(ms).has_value()) << ms;
}

TEST(PlaybackLookupsTest, ObdEntriesSitOnTheGpsReceiptClock) {
  std::vector<GpsSampleFields> rows;
  // The 250 ms lag on every fix is what the session's clock lag is taken from; the OBD rows below
  // carry none.
  for (std::int64_t t = 0; t <= 2000; t += 100) rows.push_back(fix(t, 250));
  const auto data = SessionPlaybackData::make(
      {.gpsSamples = gpsTableOf(rows),
       .obdSamples = obdTableOf({{.elapsedMs = 0, .acceleratorPedalPositionPercent = 10, .selectedGear = 2},
                               {.elapsedMs = 500, .brakePositionPercent = 40},
                               {.elapsedMs = 1000, .acceleratorPedalPositionPercent = 90, .selectedGear = 3}})});
  ASSERT_EQ(data->phoneClockLagMs(), 250);

  const auto gear = playback_lookups::gear(*data);
  ASSERT_TRUE(gear);
  // The row at 500 has no gear and would fall at 750. Gear 2 still holds at 1,000, so a row
  // without a gear does not interrupt the one before.
  EXPECT_EQ(gear->at(1000), 2);  // the vehicle clock's 1,000 is 1,250 on the receipt clock
  EXPECT_EQ(gear->at(1250), 3);

  const auto throttle = playback_lookups::throttleDemand(*data);
  ASSERT_TRUE(throttle);
  // Only the two rows with a pedal position become entries. The step between them must come at
  // 1,250, which is 1,000 plus the lag.
  EXPECT_EQ(throttle->size(), 2u);
  EXPECT_LT(*throttle->at(1249), *throttle->at(1250));

  // One OBD brake reading is enough: the GPS estimate is not used at all.
  const auto brake = playback_lookups::brakeDemand(*data);
  ASSERT_TRUE(brake);
  // The single reading lies at 750 on the receipt clock and is held in both directions, so 0 and
  // 2,000 both give 40.
  EXPECT_EQ(brake->size(), 1u);
  EXPECT_EQ(brake->at(0), 40);
  EXPECT_EQ(brake->at(2000), 40);
}

TEST(PlaybackLookupsTest, WithoutObdTheBrakeComesFromTheGpsEstimate) {
  // Laps on the test circuit brake hard before every bend.
  const auto session = testing::generateSyntheticSession(testing::SyntheticTrack::circuit());
  const auto data = SessionPlaybackData::make(
      {.gpsSamples = session.rows(),
       .gpsBrakeEstimate = gps::deriveSessionGpsBrakeEstimate(CoastProfile::empty(), session.rows(), VehicleType::car)});
  EXPECT_EQ(playback_lookups::gear(*data), std::nullopt);
  EXPECT_EQ(playback_lookups::throttleDemand(*data), std::nullopt);
  const auto brake = playback_lookups::brakeDemand(*data);
  ASSERT_TRUE(brake);
  // The estimate gives one entry for each GPS row, unlike the OBD lookups, which skip rows without
  // a reading.
  EXPECT_EQ(brake->size(), session.rows()->size());
  double hardest = 0;
  // Moments without an estimate count as no braking, so they cannot raise the maximum.
  for (std::int64_t t = 0; t < session.durationMs(); t += 40) hardest = std::max(hardest, brake->at(t).value_or(0));
  EXPECT_GT(hardest, 20);

  // With neither OBD rows nor an estimate there is no lookup at all, rather than one that returns
  // zero.
  EXPECT_EQ(playback_lookups::brakeDemand(*SessionPlaybackData::make({})), std::nullopt);
}

TEST(PlaybackCornerSpeedMarkersTest, FindsTheCircuitsBendsOnALapAndAcrossTheSession) {
  const auto track = testing::SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  // Two laps with default settings; at six bends each they account for the twelve markers expected
  // of the whole session.
  options.laps = {{}, {}};
  const auto session = testing::generateSyntheticSession(track, options);
  const auto rows = session.rows();
  const auto data = SessionPlaybackData::make({.gpsSamples = rows});
  const auto laps = lap_timing::recomputeRecordedLaps(rows, track.startFinishLine(), std::chrono::microseconds(0));
  const auto timed = std::find_if(laps.begin(), laps.end(), [](const auto& l) { return l.type == SessionLapType::timed; });
  ASSERT_NE(timed, laps.end());

  std::vector<samples::SessionGpsSample> lapList;
  for (const auto& row : *rows) {
    // Both ends are included, so the rows span the whole timed lap as the closed-lap detection
    // below needs.
    if (row.elapsedMs() >= timed->startedAtMs && row.elapsedMs() <= timed->endedAtMs) lapList.push_back(row);
  }
  const auto lapRows = samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(lapList));
  const auto onLap = detectCornerSpeedMarkersForPlayback(*data, lapRows);
  ASSERT_EQ(onLap.size(), 6u);
  EXPECT_LT(onLap[2].turnSign, 0);  // the S turns left first
  EXPECT_GT(onLap[3].turnSign, 0);

  // The prepared detection holds nothing of the playback data.
  auto detection = cornerSpeedMarkerDetectionFor(*data, rows, false);
  // The callable is moved into a local and destroyed once it has run, so the markers it returns
  // must stand on their own.
  const auto whole = [&] {
    auto keep = std::move(detection);
    return keep();
  }();
  // Every bend driven in the session, in time order.
  EXPECT_GE(whole.size(), 12u);
  // The comparison is strict, so two markers at the same time fail as well as markers out of
  // order.
  for (std::size_t i = 1; i < whole.size(); ++i) EXPECT_GT(whole[i].elapsedMs, whole[i - 1].elapsedMs);
}

TEST(PlaybackCornerSpeedMarkersTest, RowsOfMoreThanALapAreNeverClosedIntoALoop) {
  // One lap's worth of rows cut in the middle of turn 1: as a single lap the two halves of the bend
  // are joined across the ends into one corner; as an open stretch each half stands on its own.
  const auto track = testing::SyntheticTrack::circuit();
  const auto session = testing::generateSyntheticSession(track);
  const auto rows = session.rows();
  const auto data = SessionPlaybackData::make({.gpsSamples = rows});
  // The gate lies in the middle of the first bend, so the time from one crossing to the next is
  // one lap that begins and ends inside that bend.
  const auto crossings = session.gateCrossingsMs(testing::bendsOf(track)[0].middle);
  // The crossings at index 1 and 2 are used below, so there must be at least three.
  ASSERT_GE(crossings.size(), 3u);
  std::vector<samples::SessionGpsSample> list;
  for (const auto& row : *rows) {
    const auto t = static_cast<double>(row.elapsedMs());
    if (t >= crossings[1] && t <= crossings[2]) list.push_back(row);
  }
  const auto loop = samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(list));
  const auto start = static_cast<std::int64_t>(crossings[1]);

  const auto closed = detectCornerSpeedMarkersForPlayback(*data, loop);
  ASSERT_EQ(closed.size(), 6u);
  // The joined bend is reported at the end of the rows, not at their start, so the first marker is
  // a later bend, more than 5 s in.
  EXPECT_GT(closed.front().elapsedMs - start, 5'000);

  const auto open = detectCornerSpeedMarkersForPlayback(*data, loop, false);
  // One more than when closed, because the bend that was cut counts twice.
  ASSERT_EQ(open.size(), 7u);
  EXPECT_LT(open.front().elapsedMs - start, 1'000);  // the bend's second half, at the start
  EXPECT_EQ(open.back().elapsedMs, closed.back().elapsedMs);  // its first half, at the end
}

TEST(ExtraTraceSeriesTest, BuildsEachSeriesInOrderFromFinitePointsOnly) {
  std::vector<GpsSampleFields> rows;
  for (std::int64_t t = 0; t < 500; t += 100) {
    auto row = fix(t);
    // Half of standard gravity, so the series must come out as 4.903325 / 9.80665 = 0.5 g.
    row.accelerationXMetresPerSecondSquared = 9.80665 * 0.5;
    // The lateral acceleration is broken on every row but one: not enough for a series.
    row.accelerationYMetresPerSecondSquared = t == 0 ? 1.0 : kNan;
    row.altitudeMetres = 400 + static_cast<double>(t) / 100;
    rows.push_back(row);
  }
  // Each row has a coolant temperature, one tyre pressure and one tyre temperature, but only the
  // rows at 0 and 100 have a gear.
  std::vector<TelemetrySampleFields> obd;
  for (std::int64_t t = 0; t < 400; t += 100) {
    obd.push_back({.elapsedMs = t,
                   .coolantTemperatureCelsius = 90,
                   .tyrePressureFlKpa = 210.0,
                   .tyreTemperatureRrCelsius = 60.0,
                   .selectedGear = t < 200 ? std::optional<std::int64_t>(3) : std::nullopt});
  }
  const auto data = SessionPlaybackData::make({.gpsSamples = gpsTableOf(rows), .obdSamples = obdTableOf(obd)});
  const auto series = extraTraceSeries(*data);
  // The order is part of the check. Neither the lateral acceleration, with its single finite
  // point, nor the tyre values appear, while a coolant temperature that never changes still makes
  // a series.
  const std::vector<std::string> expected = {"gear", "longitudinal_g", "recorded.coolantTemperature",
                                             "recorded.altitude"};
  EXPECT_EQ(idsOf(series), expected);

  const auto* gear = seriesWithId(series, "gear");
  ASSERT_TRUE(gear);
  EXPECT_TRUE(gear->stepped());
  // A gear value is drawn as a step and held for at most this long, so a long gap between samples
  // is not bridged.
  EXPECT_EQ(gear->holdWindow(), std::chrono::seconds(2));
  EXPECT_EQ(gear->points().size(), 2u);
  EXPECT_EQ(gear->kind(), TelemetryTraceKind::custom);

  const auto* longitudinal = seriesWithId(series, "longitudinal_g");
  EXPECT_EQ(longitudinal->customUnit(), "g");
  EXPECT_DOUBLE_EQ(longitudinal->points().valueAt(0), 0.5);
  EXPECT_EQ(seriesWithId(series, "recorded.coolantTemperature")->customUnit(), "°C");
  EXPECT_EQ(seriesWithId(series, "recorded.altitude")->customUnit(), "m");
}

TEST(ExtraTraceSeriesTest, GearNeedsTwoSamplesInGearAndObdSeriesKeepTheVehicleClock) {
  struct Case {
    std::vector<std::optional<std::int64_t>> gears;
    std::size_t points;
  };
  // Gear 0 and an unknown gear both add no point, and one remaining point is too few for a series.
  // In the last case the points at 0 and 200 remain although neutral lies between them.
  const Case cases[] = {
      {{0, std::nullopt, 0}, 0},  // neutral or unknown throughout
      {{std::nullopt, 3, 0}, 0},  // a single sample in gear
      {{2, 0, 3}, 2},
  };
  std::vector<GpsSampleFields> rows;
  for (std::int64_t t = 0; t <= 1000; t += 100) rows.push_back(fix(t, 250));
  for (const auto& c : cases) {
    std::vector<TelemetrySampleFields> obd;
    for (std::size_t i = 0; i < c.gears.size(); ++i) {
      obd.push_back({.elapsedMs = static_cast<std::int64_t>(i) * 100, .selectedGear = c.gears[i]});
    }
    const auto data = SessionPlaybackData::make({.gpsSamples = gpsTableOf(rows), .obdSamples = obdTableOf(obd)});
    const auto series = extraTraceSeries(*data);
    const auto* gear = seriesWithId(series, "gear");
    // A series that was not built counts as zero points, which lets one table cover both outcomes.
    EXPECT_EQ(gear ? gear->points().size() : 0u, c.points);
    if (gear) EXPECT_EQ(gear->points().timeAt(0), 0);  // not moved by the 250 ms lag
  }
}

TEST(ExtraTraceSeriesTest, OutOfShapeIsTheAbsoluteSlipAngle) {
  std::vector<GpsSampleFields> rows;
  std::vector<std::int64_t> playbackMs;
  for (std::int64_t t = 0; t < 400; t += 100) {
    rows.push_back(fix(t));
    playbackMs.push_back(t);
  }
  // One slip angle for each GPS row, in the same order; the third is missing.
  const auto slipColumn = gps::doubleColumnOf({-12.5, -0.0, std::nullopt, 4.0});
  gps::SessionSlipAngle slip({}, slipColumn, rows.size(), playbackMs);
  const auto data = SessionPlaybackData::make({.gpsSamples = gpsTableOf(rows),
                                               .gpsBrakeEstimate = gps::SessionGpsBrakeEstimate(),
                                               .sessionWindow = SessionWindowFacts{.slipAngle = slip}});
  const auto series = extraTraceSeries(*data);
  const auto* outOfShape = seriesWithId(series, "out_of_shape");
  ASSERT_TRUE(outOfShape);
  EXPECT_EQ(outOfShape->customUnit(), "°");
  // The sign is dropped, so -12.5 becomes 12.5, and the row at 200 is left out rather than drawn
  // as zero.
  const std::vector<TelemetryTracePoint> expected = {{0, 12.5}, {100, 0.0}, {300, 4.0}};
  EXPECT_EQ(outOfShape->points().toVector(), expected);
  // Negative zero compares equal to zero, so the list comparison above cannot tell them apart and
  // the sign bit is checked by itself.
  EXPECT_FALSE(std::signbit(outOfShape->points().valueAt(1)));
}

}  // namespace
}  // namespace quorvane::playback
