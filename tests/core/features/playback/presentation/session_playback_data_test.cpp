/*
 * Checks the snapshot that answers what the GPS, OBD and heart rate streams say at a given
 * playback time. Inputs go through SessionPlaybackData::make, or through the recording builders
 * that also read the session summary, and the tests then query the result. Playback time follows
 * the GPS rows; taking off their delivery lag gives the vehicle clock that OBD rows are looked up
 * on. The last part covers the process-wide cache of prepared channels, which has to be cleared
 * around its test because its contents outlive a session.
 */
#include "core/features/playback/presentation/session_playback_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/features/playback/presentation/prepared_channels_cache.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "tests/support/main_loop.h"
#include "tests/support/sample_tables.h"

namespace quorvane::playback {
namespace {

using samples::GpsSampleFields;
using samples::TelemetrySampleFields;
using Ms = std::chrono::duration<double, std::milli>;

// Keeps the rows in the order given, without sorting, which the test of unsorted times depends on.
// gpsTableOf supplies the same rows in the other list form, and lookups have to agree on both.
samples::GpsSampleListPtr gpsStored(std::vector<GpsSampleFields> rows) {
  std::vector<samples::SessionGpsSample> list;
  for (auto& row : rows) list.emplace_back(row);
  return samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(list));
}

using testing::gpsTableOf;
using testing::obdTableOf;

// The rate is a constant because the tests that use these rows look at their times alone.
samples::HeartRateSampleListPtr heartRates(std::vector<std::int64_t> times) {
  std::vector<samples::SessionHeartRateSample> list;
  for (auto t : times) list.emplace_back(samples::HeartRateSampleFields{.elapsedMs = t, .heartRateBpm = 120});
  return samples::StoredSampleList<samples::SessionHeartRateSample>::of(std::move(list));
}

// Latitude grows with time, so rows at different times lie at different places. With the default
// lag of 0 the playback and vehicle clocks coincide.
GpsSampleFields fix(std::int64_t elapsedMs, double speedKph, std::int64_t lagMs = 0) {
  return {.elapsedMs = elapsedMs,
          .latitude = 51.0 + static_cast<double>(elapsedMs) * 1e-6,
          .longitude = -1.0,
          .speedKph = speedKph,
          .deliveryLagMs = lagMs};
}

// Passes an absent row on as an absent speed, so a failed lookup shows up as a mismatch instead of
// dereferencing an empty optional.
std::optional<double> speedOf(const std::optional<samples::SessionGpsSample>& row) {
  if (!row) return std::nullopt;
  return row->speedKph();
}

TEST(SessionPlaybackDataTest, GpsLookupsBlendOnlyAcrossGapsOfAtMost600Ms) {
  // Rows 600 ms apart, then 601 ms apart.
  for (bool table : {false, true}) {
    const std::vector rows = {fix(0, 0), fix(600, 60), fix(1201, 120)};
    const auto data = SessionPlaybackData::make({.gpsSamples = table ? gpsTableOf(rows) : gpsStored(rows)});
    struct Case {
      double atMs;
      std::optional<double> interpolated;
      double held;
    };
    // Traced for 450.9 ms: the fraction is dropped, and 450 of 600 ms between speeds 0 and 60
    // gives exactly 45, where keeping it would give 45.09. The held column is what gpsAt returns,
    // the earlier row's speed without any blending.
    const Case cases[] = {
        {-250, 0, 0},       // before the rows: the first row
        {0, 0, 0},          //
        {300, 30, 0},       // 600 ms apart: blended
        {450.9, 45, 0},     // whole milliseconds only
        {600, 60, 60},      //
        {900, 60, 60},      // 601 ms apart: the earlier row held
        {1201, 120, 120},   //
        {9000, 120, 120},   // after the rows: the last row
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << (table ? "table " : "stored ") << c.atMs << " ms");
      EXPECT_EQ(speedOf(data->gpsAtInterpolated(Ms(c.atMs))), c.interpolated);
      EXPECT_EQ(speedOf(data->gpsAt(Ms(c.atMs))), c.held);
    }
  }
}

// Lookups find their rows through buckets of time; rows bunched together, repeated times and a gap of
// an hour must still give the row a plain search gives.
TEST(SessionPlaybackDataTest, LookupsFindTheRowAPlainSearchFinds) {
  std::vector<GpsSampleFields> rows;
  std::vector<TelemetrySampleFields> obd;
  for (std::int64_t t : {0, 0, 5, 40, 41, 41, 41, 300, 1'000, 3'600'000, 3'600'040, 3'600'041}) {
    rows.push_back(fix(t, static_cast<double>(t % 200)));
    obd.push_back({.elapsedMs = t, .speedKph = t % 200});
  }
  const auto data = SessionPlaybackData::make({.gpsSamples = gpsTableOf(rows), .obdSamples = obdTableOf(obd)});
  const auto playback = data->gpsPlaybackMs();
  // The reference answer: a full scan for the last row at or before m, or row 0 when m comes
  // before them all. For m = 42 that is row 6, the last of the three rows at 41; for 1'800'000,
  // inside the hour's gap, it is row 8 at 1'000. It needs times in ascending order.
  const auto plainRow = [&](std::int64_t m) {
    std::size_t row = 0;
    for (std::size_t i = 0; i < playback.size(); ++i) {
      if (playback[i] <= m) row = i;
    }
    return row;
  };
  for (std::int64_t m : {-5, 0, 1, 4, 5, 39, 40, 41, 42, 299, 300, 999, 1'000, 1'800'000, 3'599'999, 3'600'000,
                         3'600'040, 3'600'041, 9'000'000}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(data->gpsAt(Ms(static_cast<double>(m)))->elapsedMs(), rows[plainRow(m)].elapsedMs);
    // The OBD rows share the times: a time on a row reads that row's speed (the last of equal times).
    if (std::find(playback.begin(), playback.end(), m) != playback.end()) {
      EXPECT_EQ(data->obdAtInterpolated(Ms(static_cast<double>(m)))->speedKph(), obd[plainRow(m)].speedKph);
    }
  }
}

TEST(SessionPlaybackDataTest, SessionWithoutGpsFallsBackOnTheVehicleClock) {
  const auto data = SessionPlaybackData::make(
      {.obdSamples = obdTableOf({{.elapsedMs = 0, .rpm = 1000}, {.elapsedMs = 400, .rpm = 2000}})});
  EXPECT_FALSE(data->gpsAt(Ms(100)));
  EXPECT_FALSE(data->gpsAtInterpolated(Ms(100)));
  // With no GPS rows there is no lag to take off, so playback time passes through unchanged,
  // fraction included.
  EXPECT_EQ(data->vehicleElapsedAt(Ms(123.75)), Ms(123.75));
  EXPECT_EQ(data->phoneClockLagMs(), 0);
  const auto viaPlayback = data->obdAtPlaybackInterpolated(Ms(100));
  ASSERT_TRUE(viaPlayback);
  // 100 of the 400 ms between the rows is a quarter of the way from 1000 to 2000.
  EXPECT_EQ(viaPlayback->rpm(), 1250);
  EXPECT_EQ(viaPlayback->fields(), data->obdAtInterpolated(Ms(100))->fields());
}

TEST(SessionPlaybackDataTest, DeliveryLagMapsPlaybackTimeOntoTheVehicleClock) {
  // The run without lag is the control: the same rows and queries have to come back unshifted.
  for (std::int64_t lag : {0, 250}) {
    SCOPED_TRACE(lag);
    std::vector<GpsSampleFields> rows;
    for (std::int64_t t = 0; t <= 2000; t += 100) rows.push_back(fix(t, 50, lag));
    const auto data = SessionPlaybackData::make({.gpsSamples = gpsStored(rows)});
    EXPECT_EQ(data->phoneClockLagMs(), lag);
    EXPECT_EQ(data->vehicleElapsedAt(Ms(1000)), Ms(1000 - lag));
    // 1050 falls between the rows at 1000 and 1100. Both carry the same lag, so the offset there
    // is that lag too, giving 800 for a lag of 250.
    EXPECT_EQ(data->vehicleElapsedAt(Ms(1050)), Ms(1050 - lag));
    // Outside the rows the edge row's offset applies; without a lag nothing changes, fractions included.
    EXPECT_EQ(data->vehicleElapsedAt(Ms(5000.5)), Ms(5000.5 - static_cast<double>(lag)));
    if (lag == 0) EXPECT_EQ(data->vehicleElapsedAt(Ms(1000.25)), Ms(1000.25));
  }
}

TEST(SessionPlaybackDataTest, EachResolvedChannelFollowsOnlyTheRowsThatCarryIt) {
  // Throttle read at 50 and 700 ms with a row between that lacks it; rpm in every row; speed first
  // read in a later row.
  const auto data = SessionPlaybackData::make({.obdSamples = obdTableOf({
                                                   {.elapsedMs = 50, .rpm = 3000, .throttlePositionPercent = 20.0},
                                                   {.elapsedMs = 300, .speedKph = 40, .rpm = 3400},
                                                   {.elapsedMs = 700, .speedKph = 44, .rpm = 3800,
                                                    .throttlePositionPercent = 60.0},
                                               })});
  struct Case {
    double atMs;
    std::optional<double> throttle;
    std::optional<std::int64_t> rpm;
    std::optional<std::int64_t> speed;
  };
  // A reading lasts until the next row, whether or not that row carries the channel, and blends
  // only if it does. At 200 ms rpm is 3000 + 400 * 150 / 250 = 3240, while throttle stays at 20
  // instead of heading for the 60 read at 700. At 400 ms speed is 40 + 4 * 100 / 400 = 41.
  const Case cases[] = {
      {20, 20.0, 3000, std::nullopt},  // row 0's readings hold before it; speed starts later
      {200, 20.0, 3240, std::nullopt},  // throttle held until the next row; rpm blended
      {400, std::nullopt, 3500, 41},   // the 300 ms row lacked throttle, so the old reading ended
      {700, 60.0, 3800, 44},
      {5000, 60.0, 3800, 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.atMs);
    const auto sample = data->obdAtInterpolated(Ms(c.atMs));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->throttlePositionPercent(), c.throttle);
    EXPECT_EQ(sample->rpm(), c.rpm);
    EXPECT_EQ(sample->speedKph(), c.speed);
  }
}

TEST(SessionPlaybackDataTest, NonFiniteChannelValuesAreNeverReadings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto data = SessionPlaybackData::make({.obdSamples = obdTableOf({
                                                   {.elapsedMs = 0, .brakePositionPercent = 10.0},
                                                   {.elapsedMs = 100, .brakePositionPercent = nan},
                                                   {.elapsedMs = 200, .brakePositionPercent = inf},
                                               })});
  // Only the finite reading may be stored. A NaN let in here would spread through any blend that
  // touched it.
  EXPECT_EQ(data->resolvedChannelReadings(PlaybackResolvedChannel::brakePositionPercent).values,
            std::vector<double>{10.0});
  // The row at 100 ms counts as one without the channel: 10.0 holds up to it, unblended, and by
  // 250 ms no reading is left.
  EXPECT_EQ(data->obdAtInterpolated(Ms(50))->brakePositionPercent(), 10.0);
  EXPECT_FALSE(data->obdAtInterpolated(Ms(250))->brakePositionPercent());
}

TEST(SessionPlaybackDataTest, UnsortedSharedTimesKeepLookupsInsideTheirArrays) {
  const auto data = SessionPlaybackData::make({
      .gpsSamples = gpsStored({fix(900, 90, 40), fix(100, 10, 40), fix(100, 11), fix(500, 50)}),
      .obdSamples = obdTableOf({{.elapsedMs = 800, .rpm = 1}, {.elapsedMs = 10, .rpm = 2}, {.elapsedMs = 10, .rpm = 3}}),
  });
  // The ends of this range, and NaN, do not fit a 64-bit integer, and converting such a double is
  // undefined behaviour in C++, so a lookup has to bound the time first. With rows out of order no
  // particular row is expected, merely that one is found.
  for (double t : {-1e19, -5.0, 0.0, 100.0, 450.0, 899.0, 5000.0, 1e19, std::nan("")}) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(data->gpsAt(Ms(t)));
    EXPECT_TRUE(data->gpsAtInterpolated(Ms(t)));
    EXPECT_TRUE(data->obdAtPlaybackInterpolated(Ms(t)));
  }
}

TEST(SessionPlaybackDataTest, SessionFactsComeFromTheStreamsOrFromTheWindow) {
  SessionPlaybackData::Inputs inputs{
      .gpsSamples = gpsStored({fix(100, 120.4), fix(60'000, 80)}),
      .obdSamples = obdTableOf({{.elapsedMs = 200, .speedKph = 130, .throttlePositionPercent = 5.0},
                              {.elapsedMs = 61'000, .speedKph = 20}}),
      .heartRateSamples = heartRates({-200, 59'000}),
  };
  const auto whole = SessionPlaybackData::make(inputs);
  // The earliest row of the three streams, here a heart rate sample taken before zero.
  EXPECT_EQ(whole->sampleStartElapsed(), std::chrono::milliseconds(-200));
  // The latest elapsed time among the streams, not the span: measured from the start at -200 it
  // would be 61'200.
  EXPECT_EQ(whole->sampleDuration(), std::chrono::milliseconds(61'000));
  // The higher of the two streams' peaks, OBD 130 against GPS 120.4.
  EXPECT_EQ(whole->topSpeedKph(), 130.0);
  EXPECT_TRUE(whole->hasThrottlePlateSamples());

  // The rows stay as they were, yet each fact given with the window wins over what they say: top
  // speed becomes 181.5 rather than 130, and the throttle flag is false although one row has a
  // throttle reading.
  inputs.sessionWindow = SessionWindowFacts{.fromMs = 100,
                                            .toMs = 60'000,
                                            .topSpeedKph = 181.5,
                                            .hasThrottlePlateSamples = false,
                                            .sampleDurationMs = 3'600'000,
                                            .sampleStartMs = -1500};
  const auto window = SessionPlaybackData::make(inputs);
  EXPECT_EQ(window->sampleStartElapsed(), std::chrono::milliseconds(-1500));
  EXPECT_EQ(window->sampleDuration(), std::chrono::milliseconds(3'600'000));
  EXPECT_EQ(window->topSpeedKph(), 181.5);
  EXPECT_FALSE(window->hasThrottlePlateSamples());

  // With no streams, times fall back to zero and readings are absent rather than zero, while the
  // heart rate hold window still has a usable default.
  const auto empty = SessionPlaybackData::make({});
  EXPECT_EQ(empty->sampleStartElapsed(), std::chrono::milliseconds(0));
  EXPECT_EQ(empty->sampleDuration(), std::chrono::milliseconds(0));
  EXPECT_FALSE(empty->topSpeedKph());
  EXPECT_FALSE(empty->obdAtInterpolated(Ms(0)));
  EXPECT_EQ(empty->heartRateHoldWindow(), std::chrono::milliseconds(3000));
}

TEST(SessionPlaybackDataTest, UnitsDefaultToMphCelsiusAndKpa) {
  EXPECT_EQ(SessionPlaybackData::make({})->speedUnit(), SpeedUnit::mph);
  const auto data = SessionPlaybackData::make({.speedUnit = SpeedUnit::kph});
  EXPECT_EQ(data->displayUnits(), (DisplayUnitPreferences{.speedUnit = SpeedUnit::kph,
                                                           .temperatureUnit = TemperatureUnit::celsius,
                                                           .pressureUnit = PressureUnit::kpa}));
  const DisplayUnitPreferences chosen{.speedUnit = SpeedUnit::mph,
                                      .temperatureUnit = TemperatureUnit::fahrenheit,
                                      .pressureUnit = PressureUnit::psi};
  // Explicit display units win over the separate speed unit, so the result is mph although kph was
  // passed beside them.
  EXPECT_EQ(SessionPlaybackData::make({.speedUnit = SpeedUnit::kph, .displayUnits = chosen})->displayUnits(), chosen);
}

TEST(SessionPlaybackDataTest, PositionedRowsShareTheListWhenEveryRowIsPositioned) {
  const auto all = gpsTableOf({fix(0, 1), fix(100, 2)});
  // Compares the list pointers, not the rows: nothing had to be filtered out, so no copy may be
  // made.
  EXPECT_EQ(SessionPlaybackData::make({.gpsSamples = all})->positionedGpsSamples(), all);

  auto unpositioned = fix(50, 3);
  // Longitude is still set; lacking one coordinate is enough to leave a row out.
  unpositioned.latitude.reset();
  const auto some = SessionPlaybackData::make({.gpsSamples = gpsTableOf({fix(0, 1), unpositioned, fix(100, 2)})});
  ASSERT_EQ(some->positionedGpsSamples()->size(), 2u);
  // Dropping a row shifts those after it, so an index into the positioned list is not an index
  // into gpsSamples().
  EXPECT_EQ((*some->positionedGpsSamples())[1].elapsedMs(), 100);
}

TEST(SessionPlaybackDataTest, RecordingSnapshotFlagsSyntheticGearsStillCalibrating) {
  SessionRecordingSummary session;
  session.vehicleType = VehicleType::kart;
  EXPECT_FALSE(SessionPlaybackData::ofRecording({}, session)->isSyntheticGearCalibrating());
  SessionTelemetryStreamSummary obd;
  obd.streamId = "obd";
  obd.gearSource = SessionGearSource::synthetic;
  session.telemetryStreams.push_back(obd);
  // The stream reports synthetic gears but the summary was given no gear profile to derive them
  // from, which is what counts as still calibrating.
  const auto data = SessionPlaybackData::ofRecording({}, session);
  EXPECT_EQ(data->vehicleType(), VehicleType::kart);
  EXPECT_TRUE(data->isSyntheticGearCalibrating());
}

// The video preview's data, built in slices, holds the OBD rows corrected exactly as the direct build
// corrects them (times moved to their capture, missing synthetic gears filled), and neither brake estimate
// nor video, whatever the inputs carried.
TEST(SessionPlaybackDataTest, SlicedBuildCorrectsTheObdRowsLikeTheDirectOneAndCarriesNoVideo) {
  constexpr std::int64_t kStartUs = 1'700'000'000'000'000;
  SessionRecordingSummary session;
  session.id = "s1";
  session.forwardGearCount = 2;
  // Gears follow from rpm per km/h. At 60 km/h the first 1500 rows give 6000 / 60 = 100, gear 1,
  // and the rest 3000 / 60 = 50, gear 2. No row is given a gear of its own, so those found later
  // were filled in.
  session.syntheticGearProfile = SyntheticGearProfile({{1, 100.0}, {2, 50.0}}, {{1, 5}, {2, 5}}, {{1, 1}, {2, 1}});
  SessionTelemetryStreamSummary stream;
  stream.streamId = "obd";
  stream.deviceType = "obd";
  stream.format = "csv";
  stream.captureClock = SessionCaptureClock::host;
  session.telemetryStreams = {stream};
  samples::ObdSampleTableBuilder builder(3000);
  for (std::int64_t i = 0; i < 3000; ++i) {
    const std::int64_t stamp = kStartUs + (1000 + i * 50) * 1000;
    // The device captured each row 80 ms before its timestamp, so the correction moves the first
    // row from 1000 to 920.
    builder.add({.elapsedMs = 1000 + i * 50,
                 .timestamp = DateTime::fromEpochMicroseconds(stamp, true),
                 .speedKph = 60,
                 .rpm = i < 1500 ? 6000 : 3000,
                 .deviceCapturedAt = DateTime::fromEpochMicroseconds(stamp - 80'000, true)});
  }
  SessionPlaybackData::Inputs inputs;
  inputs.obdSamples = builder.build()->rows();
  // The estimate and video are put in on purpose: their absence from the sliced result then shows
  // that the build dropped them.
  inputs.gpsBrakeEstimate = gps::SessionGpsBrakeEstimate();
  inputs.videoFilePath = "/v/clip.mp4";
  inputs.videoSegments = {session_video::SessionVideoSegment{.localPath = "/v/clip.mp4", .groupId = "A"}};
  inputs.speedUnit = SpeedUnit::kph;

  const auto direct = SessionPlaybackData::fromRecording(inputs, session);
  const auto sliced = testing::await(SessionPlaybackData::fromRecordingInSlices(inputs, session));
  const auto& rows = *sliced->obdSamples();
  ASSERT_EQ(rows.size(), 3000u);
  EXPECT_EQ(rows[0].elapsedMs(), 920);
  EXPECT_EQ(rows[0].selectedGear(), 1);
  EXPECT_EQ(rows[2999].selectedGear(), 2);
  // A stride of 97 compares 31 rows spread over both gears instead of all 3000.
  for (std::size_t i = 0; i < rows.size(); i += 97) {
    EXPECT_EQ(rows[i].elapsedMs(), (*direct->obdSamples())[i].elapsedMs());
    EXPECT_EQ(rows[i].selectedGear(), (*direct->obdSamples())[i].selectedGear());
  }
  EXPECT_FALSE(sliced->gpsBrakeEstimate());
  EXPECT_FALSE(sliced->videoFilePath());
  EXPECT_TRUE(sliced->videoSegments().empty());
  EXPECT_EQ(sliced->speedUnit(), SpeedUnit::kph);
}

}  // namespace
}  // namespace quorvane::playback

namespace quorvane::playback {
namespace {

// A lap's worth of rows: speed and longitudinal acceleration swinging through braking zones, the OBD rows
// with throttle and load; `hardBrakeAt` puts a harder stop on one row.
SessionPlaybackData::Inputs swingingRows(std::optional<std::size_t> hardBrakeAt = std::nullopt) {
  std::vector<GpsSampleFields> gps;
  std::vector<TelemetrySampleFields> obd;
  for (std::size_t i = 0; i < 1500; ++i) {
    const auto t = static_cast<std::int64_t>(i) * 40;
    const double phase = static_cast<double>(i) / 60.0;
    GpsSampleFields row = fix(t, 120 + 60 * std::sin(phase));
    // Cosine is the slope of the sine used for speed, so acceleration is negative while speed
    // falls. An empty hardBrakeAt equals no index and leaves the rows alone; at 700 the value
    // drops from about 5.6 to -6.4.
    row.accelerationXMetresPerSecondSquared = 9 * std::cos(phase) - (hardBrakeAt == i ? 12.0 : 0.0);
    gps.push_back(row);
    TelemetrySampleFields o;
    o.elapsedMs = t;
    // Throttle rests at 12 through the half of each swing where the car slows down, and load
    // likewise at 20.
    o.throttlePositionPercent = 12 + 80 * std::max(0.0, std::cos(phase));
    o.engineLoadPercent = 20 + 75 * std::max(0.0, std::cos(phase));
    obd.push_back(o);
  }
  return {.gpsSamples = gpsTableOf(gps), .obdSamples = obdTableOf(obd)};
}

// The estimate at every 10 ms of the rows' span.
std::vector<std::optional<double>> brakeOverRows(const SessionChannels& channels) {
  std::vector<std::optional<double>> out;
  // The span has to match the 1500 rows at 40 ms in swingingRows. Four samples per row also
  // compare the values between rows, and absent estimates stay distinct from 0.
  for (std::int64_t t = 0; t < 1500 * 40; t += 10) {
    out.push_back(channels.estimatedBrakeSeries().percentAt(std::chrono::milliseconds(t)));
  }
  return out;
}

// The channels a reopen takes from what was kept are those resolved from the rows, value for value; rows
// changed in any way that the resolution reads, or another coast profile, are resolved afresh.
TEST(SessionPlaybackDataTest, ChannelsKeptForTheSameRowsAreTheResolvedOnesAndChangedRowsResolveAfresh) {
  auto& kept = PreparedChannelsCache::shared();
  // The cache is shared by the whole process, so entries left by other tests would upset the size
  // checks below.
  kept.clear();
  // Resolves straight from the session's rows without adding to the cache, giving an independent
  // answer to compare with. The times are copied into the callback, which looks them up by row
  // index.
  const auto resolvedFrom = [](const SessionPlaybackData& data) {
    const auto playback = data.gpsPlaybackMs();
    const std::vector<std::int64_t> times(playback.begin(), playback.end());
    return SessionChannels::resolve([times](const samples::SessionGpsSample&, std::size_t i) { return times[i]; },
                                    data.coastProfile(), data.gpsSamples(), data.obdSamples(), data.vehicleType());
  };

  const auto first = SessionPlaybackData::make(swingingRows());
  const auto reference = resolvedFrom(*first);
  ASSERT_GT(reference.estimatedBrakeSeries().count(), 0u);
  // Guards the comparisons that follow: if the estimate never rose above zero, equal results would
  // prove little.
  ASSERT_TRUE(std::ranges::any_of(brakeOverRows(reference), [](const auto& p) { return p && *p > 0; }));
  EXPECT_EQ(brakeOverRows(first->channels()), brakeOverRows(reference));
  EXPECT_EQ(kept.size(), 1u);

  // The same rows loaded again: new lists, the kept calibration and estimate.
  const auto reopened = SessionPlaybackData::make(swingingRows());
  EXPECT_EQ(reopened->channels().calibration(), reference.calibration());
  EXPECT_EQ(brakeOverRows(reopened->channels()), brakeOverRows(reference));
  // A pointer comparison. The calibration and estimate may be reused, but the channels have to
  // refer to the new session's lists, not those of the first one.
  EXPECT_EQ(reopened->channels().gpsSamples(), reopened->gpsSamples()) << "the reopened session's own rows";
  EXPECT_EQ(kept.size(), 1u);

  struct Case {
    const char* name;
    SessionPlaybackData::Inputs inputs;
  };
  auto otherProfile = swingingRows();
  CoastProfile::BinCounts bins;
  for (int bin = 0; bin < CoastProfile::kSpeedBinCount; ++bin) bins.push_back({bin, {{3, 400}}});
  otherProfile.coastProfile = CoastProfile(bins);
  auto kart = swingingRows();
  kart.vehicleType = VehicleType::kart;
  // Each case alters one input against the first session, so a cache key that ignored that input
  // would return the kept result and fail.
  Case cases[] = {{"one row brakes harder", swingingRows(700)},
                  {"another coast profile", std::move(otherProfile)},
                  {"a kart", std::move(kart)}};
  std::size_t entries = 1;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto changed = SessionPlaybackData::make(std::move(c.inputs));
    const auto fresh = resolvedFrom(*changed);
    EXPECT_EQ(changed->channels().calibration(), fresh.calibration());
    EXPECT_EQ(brakeOverRows(changed->channels()), brakeOverRows(fresh));
    // Each changed session adds an entry, so the size goes 2, 3, 4 unless the capacity stops it
    // sooner.
    EXPECT_EQ(kept.size(), std::min(++entries, PreparedChannelsCache::kCapacity));
  }
  // Shows that one harder stop really alters the estimate; otherwise a stale cached result would
  // have passed the first case too.
  EXPECT_NE(brakeOverRows(SessionPlaybackData::make(swingingRows(700))->channels()), brakeOverRows(reference));
  kept.clear();
}

}  // namespace
}  // namespace quorvane::playback
