/*
 * Checks what an overlay frame source answers at a given telemetry time: labelled cells, lap log,
 * g-forces, recorded channels, input traces and corner markers. The helpers build laps and sample
 * tables in memory; a test constructs a source from labels, playback data, a session summary and a
 * target, then asks it for frames, traces or markers. Lap bounds, sample rows and the argument of
 * frameAt are all milliseconds on the same session clock, so the figures in a test can be compared
 * directly. A cell is text made of a caption, a separator and a value, and "--" stands where there
 * is no value.
 */
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/features/playback/presentation/playback_corner_speed_markers.h"
#include "core/features/session/domain/lap_time_format.h"
#include "tests/support/main_loop.h"
#include "tests/support/sample_tables.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::video_overlay {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

// Expected cells are put together with the production separator, so these tests hold whichever
// character it is.
constexpr char kSep = kLabelledMetricSeparator;

// The captions differ from one another, so a cell filled from the wrong label fails its comparison
// instead of passing by chance.
SessionVideoOverlayLabels englishLabels() {
  SessionVideoOverlayLabels labels;
  labels.speed = "SPEED";
  labels.brake = "BRAKE";
  labels.gForce = "G";
  labels.lap = "LAP";
  labels.outLap = "OUT";
  labels.clockFaultLap = "CLOCK";
  labels.inLap = "IN";
  labels.lapTime = "TIME";
  labels.delta = "DELTA";
  labels.sessionBest = "BEST";
  labels.sectorLabelPattern = "S{section}";
  labels.sectorVsSessionBest = "vs best";
  labels.dateLocaleName = "en_US";
  // The label is keyed by the bare channel name, while frames are asked for the same channel as
  // "recorded.coolantTemperature". Oil temperature gets no label here because no test expects a
  // cell for it.
  labels.recordedChannelLabels.set("coolantTemperature", "Coolant");
  return labels;
}

SessionLapSummary lap(std::int64_t number, std::int64_t start, std::int64_t end,
                      SessionLapType type = SessionLapType::timed) {
  SessionLapSummary summary;
  summary.number = number;
  summary.startedAtMs = start;
  summary.endedAtMs = end;
  // The duration follows from the bounds, so lap(2, 60'000, 120'015) lasts 60'015 ms. A test that
  // needs driven time to differ from clock time has to overwrite it afterwards.
  summary.durationMs = end - start;
  summary.type = type;
  return summary;
}

// An out lap to 10 s, then seven timed laps of 60 s, 58 s, 61 s, …, and coolant readings every second.
SessionRecordingSummary sevenLaps() {
  SessionRecordingSummary session;
  session.laps.push_back(lap(0, 0, 10'000, SessionLapType::out));
  std::int64_t start = 10'000;
  // Each lap starts where the one before ended: lap 1 runs from 10 s to 70 s, lap 2 to 128 s, lap
  // 3 to 189 s, lap 4 to 248 s, lap 5 to 310 s, lap 6 to 373 s and lap 7 to 437 s. The frame times
  // in the lap test rely on these bounds.
  const std::int64_t durations[] = {60'000, 58'000, 61'000, 59'000, 62'000, 63'000, 64'000};
  for (std::int64_t i = 0; i < 7; ++i) {
    session.laps.push_back(lap(i + 1, start, start + durations[i]));
    start += durations[i];
  }
  return session;
}

playback::SessionPlaybackData::Ptr coolantEverySecond(std::int64_t untilMs) {
  std::vector<samples::TelemetrySampleFields> rows;
  // The first row is at 1 s, not 0, which leaves the first second without a reading; the channel
  // test uses that gap. A row at untilMs itself is included when it is a whole second.
  for (std::int64_t t = 1'000; t <= untilMs; t += 1'000) rows.push_back({.elapsedMs = t, .coolantTemperatureCelsius = 90});
  playback::SessionPlaybackData::Inputs inputs;
  inputs.obdSamples = testing::obdTableOf(rows);
  inputs.speedUnit = SpeedUnit::kph;
  return playback::SessionPlaybackData::make(std::move(inputs));
}

// A car driving clockwise round a circle of 50 m at 10 m/s (lateral 2 m/s²) for 30 s, ten fixes a second,
// from a GPS logger without an accelerometer; with `headings` the fixes carry their course, else only the
// positions tell it. With `accelerometer` every fix also carries a recorded 3 m/s² across and 1 m/s² along.
playback::SessionPlaybackData::Ptr clockwiseCircle(bool headings, bool accelerometer = false) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double radius = 50;
  constexpr double speed = 10;
  const double metresPerDegreeLatitude = 111'320;
  // A degree of longitude shrinks with the cosine of the latitude, to about 69,300 m at 51.5°.
  // Without this the circle would be squeezed into an ellipse and its lateral force would no
  // longer be constant.
  const double metresPerDegreeLongitude = 111'320 * std::cos(51.5 * kPi / 180);
  std::vector<samples::GpsSampleFields> rows;
  for (int i = 0; i <= 300; ++i) {
    const double seconds = i / 10.0;
    // The car turns 0.2 rad each second, so the last fix at 30 s is at 6 rad, just short of a full
    // turn of about 6.28. No position is visited twice.
    const double angle = speed * seconds / radius;  // clockwise from north of the centre
    samples::GpsSampleFields row;
    row.elapsedMs = i * 100;
    row.timestamp = DateTime::utc(2024, 5, 1, 10).plusMilliseconds(i * 100);
    row.latitude = 51.5 + radius * std::cos(angle) / metresPerDegreeLatitude;
    row.longitude = -0.1 + radius * std::sin(angle) / metresPerDegreeLongitude;
    row.speedKph = speed * 3.6;
    // The course is the tangent of the circle: due east at the northernmost point, growing as the
    // car turns right. The remainder keeps it below 360; at 6 rad, 90 + 343.8 becomes 73.8.
    if (headings) row.headingDegrees = std::fmod(90 + angle * 180 / kPi, 360);
    if (accelerometer) {
      // Y is the lateral axis and X the longitudinal one. The recorded 3 m/s² deliberately
      // disagrees with the 2 m/s² of the path, about 0.31 g against 0.20 g, so the result shows
      // which of the two was used.
      row.accelerationYMetresPerSecondSquared = 3;
      row.accelerationXMetresPerSecondSquared = 1;
    }
    rows.push_back(row);
  }
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = testing::gpsTableOf(rows);
  inputs.speedUnit = SpeedUnit::kph;
  return playback::SessionPlaybackData::make(std::move(inputs));
}

// Forces are derived from the path when nothing was recorded, whether or not the fixes carry a
// course, and a recorded accelerometer takes precedence over the path. The 0.03 g tolerance is far
// smaller than the 0.1 g between the two lateral answers.
TEST(SessionVideoOverlayFrameSourceTest, AGpsOnlySessionsForcesComeFromItsTrack) {
  constexpr double kStandardGravity = 9.80665;
  struct Case {
    const char* name;
    bool headings;
    bool accelerometer;
    double lateralG;
    double longitudinalG;
  };
  for (const auto& c : {Case{"course of each fix", true, false, 2 / kStandardGravity, 0},
                        Case{"course between fixes", false, false, 2 / kStandardGravity, 0},
                        Case{"recorded accelerometer", true, true, 3 / kStandardGravity, 1 / kStandardGravity}}) {
    SessionVideoOverlayFrameSource source(englishLabels(), clockwiseCircle(c.headings, c.accelerometer), {}, {});
    // 12'345 lies between the fixes at 12'300 and 12'400, so a time that matches no row must give
    // the same force as one that does.
    for (const std::int64_t t : {5'000, 12'345, 25'000}) {
      const auto frame = source.frameAt(t);
      // This has to be an ASSERT, because the lines below dereference both values.
      ASSERT_TRUE(frame.gForceY && frame.gForceX) << c.name << " at " << t;
      EXPECT_NEAR(*frame.gForceY, c.lateralG, 0.03) << c.name << " at " << t;
      EXPECT_NEAR(*frame.gForceX, c.longitudinalG, 0.03) << c.name << " at " << t;
      EXPECT_NE(frame.gForce, std::string("G") + kSep + "--") << c.name;
    }
  }
}

TEST(SessionVideoOverlayFrameSourceTest, BareSessionGivesDashesAndTheFixedWireKeys) {
  SessionVideoOverlayFrameSource source(englishLabels(), playback::SessionPlaybackData::make({}), {}, {});
  const auto frame = source.frameAt(5'000);
  // With no request given, the frame's video time is simply the telemetry time asked for.
  EXPECT_EQ(frame.videoMs, 5'000);
  EXPECT_EQ(frame.speed, std::string("SPEED") + kSep + "--");
  EXPECT_EQ(frame.lap, std::string("LAP") + kSep + "--");
  EXPECT_EQ(frame.lapTime, std::string("TIME") + kSep + "--");
  EXPECT_EQ(frame.sessionBestLap, std::string("BEST") + kSep + "--");
  // These optional cells are absent altogether, unlike speed or lap, which stay present and show
  // dashes.
  EXPECT_FALSE(frame.revs || frame.gear || frame.heartRate || frame.throttle || frame.corner);
  EXPECT_FALSE(frame.lapIsTimed);
  EXPECT_TRUE(frame.lapLog.empty());
  EXPECT_TRUE(frame.channelValues.empty());

  const ChannelMap map = frame.toPlatformMap(true);
  EXPECT_EQ(map.size(), 23u);  // the 21 fixed keys, "lapLog" and "sectorProgress"
  EXPECT_EQ(*map.find("lapLog"), ChannelValue(ChannelList{}));
  // A session without sectors still sends the full list of five places, four null and one false,
  // so its length does not depend on the data.
  EXPECT_EQ(*map.find("sectorProgress"), ChannelValue(ChannelList{nullptr, nullptr, nullptr, false, nullptr}));
  // A missing reading is sent as a key with a null value; the key itself is not dropped.
  EXPECT_TRUE(map.find("speedKph")->isNull());
  EXPECT_TRUE(source.route().empty());
  EXPECT_TRUE(source.outline().empty());
  EXPECT_TRUE(source.inputTrace().empty());
}

TEST(SessionVideoOverlayFrameSourceTest, LapNamesTimesAndTheLapLogFollowTheFrameTime) {
  SessionVideoOverlayFrameSource source(englishLabels(), coolantEverySecond(500'000), sevenLaps(), {});
  struct Case {
    std::int64_t t;
    const char* lap;
    bool timed;
    std::size_t logSize;
    const char* newestLogLap;
  };
  // Bounds belong to the lap that begins there: 10'000 ends the out lap and is already lap 1, and
  // at 70'000 lap 2 is running while lap 1 is already in the log. At 249'000 laps 1 to 4 have
  // finished and lap 5 has been running for one second.
  const Case cases[] = {
      {5'000, "OUT", false, 0, nullptr},  // no timed lap has finished: the log is empty
      {10'000, "1", true, 0, nullptr},
      {70'000, "2", true, 1, "1"},        // lap 1 ended at 70 s
      {249'000, "5", true, 4, "4"},
      {500'000, "7", true, 5, "7"},       // past the last lap: the last lap, five entries at the most
  };
  for (const auto& c : cases) {
    const auto frame = source.frameAt(c.t);
    EXPECT_EQ(frame.lap, std::string("LAP") + kSep + c.lap) << c.t;
    EXPECT_EQ(frame.lapIsTimed, c.timed) << c.t;
    ASSERT_EQ(frame.lapLog.size(), c.logSize) << c.t;
    if (c.newestLogLap) EXPECT_EQ(frame.lapLog.front().lap, c.newestLogLap) << c.t;
  }
  // Every entry's delta is against the best lap finished by then (lap 2, 58 s).
  const auto last = source.frameAt(500'000);
  const std::vector<std::string> laps{"7", "6", "5", "4", "3"};
  // Lap 7 took 64 s against the best 58 s, hence +6.00, and lap 4 took 59 s, hence +1.00. Lap 2
  // has itself dropped off the five-entry log but remains the reference.
  const std::vector<std::string> deltas{"+6.00", "+5.00", "+4.00", "+1.00", "+3.00"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(last.lapLog[i].lap, laps[i]);
    EXPECT_EQ(last.lapLog[i].delta, deltas[i]);
  }
  EXPECT_EQ(last.sessionBestLap, std::string("BEST") + kSep + formatLapDurationMs(58'000));
}

// A lap the logger's clock left untimed in the middle of the session is named for the clock on the overlay,
// untimed (no time or delta cells), and stays out of the lap log, whose laps keep their own numbers.
TEST(SessionVideoOverlayFrameSourceTest, ALapTheClockLeftUntimedIsNamedForItAndLeftOutOfTheLog) {
  SessionRecordingSummary session;
  session.laps = {lap(0, 0, 10'000, SessionLapType::out), lap(1, 10'000, 70'000),
                  lap(0, 70'000, 1'330'000, SessionLapType::clockFault), lap(2, 1'330'000, 1'390'000)};
  // The bounds alone would give 1'260'000 ms.
  session.laps[2].durationMs = 60'000;  // the time driven, the clock's 20 minutes left out
  SessionVideoOverlayFrameSource source(englishLabels(), coolantEverySecond(1'400'000), session, {});
  // 100'000 is inside the faulted lap, which runs from 70'000 to 1'330'000.
  const auto during = source.frameAt(100'000);
  EXPECT_EQ(during.lap, std::string("LAP") + kSep + "CLOCK");
  EXPECT_FALSE(during.lapIsTimed);
  // Lap 2 ended at 1'390'000, so both timed laps have finished. The faulted lap between them must
  // neither take a place in the log nor shift their numbers.
  const auto after = source.frameAt(1'395'000);
  ASSERT_EQ(after.lapLog.size(), 2u);
  EXPECT_EQ(after.lapLog[0].lap, "2");
  EXPECT_EQ(after.lapLog[1].lap, "1");
}

TEST(SessionVideoOverlayFrameSourceTest, LapLogDeltasRoundHalfHundredthsAwayFromZeroLikeTheLapTable) {
  // 15 ms and 1,005 ms lie exactly on a half hundredth, which a double of the seconds falls just below.
  SessionRecordingSummary session;
  // The durations are 60'000, 60'015 and 61'005 ms, so the differences from the best are 0, 15 and
  // 1'005 ms.
  session.laps = {lap(1, 0, 60'000), lap(2, 60'000, 120'015), lap(3, 120'015, 181'020)};
  SessionVideoOverlayFrameSource source(englishLabels(), coolantEverySecond(190'000), session, {});
  const auto log = source.frameAt(190'000).lapLog;
  ASSERT_EQ(log.size(), 3u);
  const std::vector<std::string> laps{"3", "2", "1"};
  // The best lap measured against itself is written without a sign.
  const std::vector<std::string> deltas{"+1.01", "+0.02", "0.00"};
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    EXPECT_EQ(log[i].lap, laps[i]);
    EXPECT_EQ(log[i].delta, deltas[i]) << "lap " << laps[i];
  }
}

TEST(SessionVideoOverlayFrameSourceTest, ChannelReadingsComeInTheOrderAskedAndUnrecordedOnesAreLeftOut) {
  SessionVideoOverlayFrameSourceOptions options;
  // Oil is asked for first but has no rows, so it must leave no gap: coolant moves up to index 0.
  options.overlayChannelIds = {"recorded.oilTemperature", "recorded.coolantTemperature"};
  SessionVideoOverlayFrameSource source(englishLabels(), coolantEverySecond(20'000), {}, {}, options);
  // A channel recorded later in the session keeps its place with dashes before its first reading,
  // whereas a channel that was never recorded gets no entry.
  const auto frame = source.frameAt(500);
  ASSERT_EQ(frame.channelValues.size(), 1u);
  EXPECT_EQ(frame.channelValues[0].first, "recorded.coolantTemperature");
  EXPECT_EQ(frame.channelValues[0].second, std::string("Coolant") + kSep + "--");  // before the first reading
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // leaves open what follows the 90.
  EXPECT_EQ(source.frameAt(5'000).channelValues[0].second.rfind(std::string("Coolant") + kSep + "90", 0), 0u);
  EXPECT_EQ(source.unrecordedOverlayChannelIds(options.overlayChannelIds),
            std::vector<std::string>{"recorded.oilTemperature"});
  // A request names its own channels.
  SessionVideoFrameRequest request;
  // An empty list is still an answer to which channels are wanted: it replaces those in the
  // options rather than falling back to them.
  request.channelIds = std::vector<std::string>{};
  request.videoMs = 42;
  const auto asked = source.frameAt(5'000, request);
  EXPECT_TRUE(asked.channelValues.empty());
  EXPECT_EQ(asked.videoMs, 42);
  EXPECT_EQ(asked.telemetryMs, 5'000);
}

TEST(SessionVideoOverlayFrameSourceTest, TracesSpanningMoreThanADayAreRefused) {
  std::vector<samples::TelemetrySampleFields> rows{{.elapsedMs = 0, .brakePositionPercent = 10},
                                                   {.elapsedMs = 1'000, .brakePositionPercent = 20}};
  playback::SessionPlaybackData::Inputs sane;
  sane.obdSamples = testing::obdTableOf(rows);
  SessionVideoOverlayFrameSource fine(englishLabels(), playback::SessionPlaybackData::make(std::move(sane)), {}, {});
  EXPECT_EQ(fine.inputTrace().size(), 11u);  // a point every 100 ms from 0 to 1 s

  // The first row is at 0, so this one makes the span exactly 1 ms too long.
  rows.push_back({.elapsedMs = SessionVideoOverlayFrameSource::kMaxTraceSpanMs + 1, .brakePositionPercent = 30});
  playback::SessionPlaybackData::Inputs bogus;
  bogus.obdSamples = testing::obdTableOf(rows);
  // The source is built outside the try block: bad sample times must not stop construction, only
  // the request for the trace.
  SessionVideoOverlayFrameSource source(englishLabels(), playback::SessionPlaybackData::make(std::move(bogus)), {}, {});
  try {
    (void)source.inputTrace();
    FAIL() << "a trace over more than 24 hours was built";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The session's input trace spans more than 24 hours; a sample time is wrong.");
  }
}

TEST(SessionVideoOverlayFrameSourceTest, ALapOfASessionOverADayLongDrawsTheTracesOfItsOwnWindow) {
  constexpr std::int64_t lapStart = SessionVideoOverlayFrameSource::kMaxTraceSpanMs + 3'600'000;  // 25 h in
  const std::vector<samples::TelemetrySampleFields> rows{{.elapsedMs = 0, .brakePositionPercent = 10},
                                                         {.elapsedMs = lapStart, .brakePositionPercent = 20},
                                                         {.elapsedMs = lapStart + 2'000, .brakePositionPercent = 40},
                                                         {.elapsedMs = lapStart + 60'000, .brakePositionPercent = 0}};
  // Inputs are moved into the data they build, so each of the three sources below gets data made
  // afresh from the same rows.
  const auto dataOf = [&] {
    playback::SessionPlaybackData::Inputs inputs;
    inputs.obdSamples = testing::obdTableOf(rows);
    return playback::SessionPlaybackData::make(std::move(inputs));
  };
  SessionRecordingSummary session;
  // The lap is 1'050 ms long, not a multiple of 100, so the last grid point falls 50 ms before its
  // end.
  session.laps = {lap(1, lapStart, lapStart + 1'050)};

  SessionVideoOverlayTarget oneLap;
  oneLap.type = session_video::SessionVideoExportTargetType::lap;
  oneLap.lapNumber = 1;
  oneLap.lapStartedAtMs = lapStart;
  oneLap.lapEndedAtMs = lapStart + 1'050;
  SessionVideoOverlayFrameSource lapSource(englishLabels(), dataOf(), session, oneLap);
  const auto& trace = lapSource.inputTrace();
  ASSERT_EQ(trace.size(), 11u);  // every 100 ms of the lap, on the trace's own grid
  EXPECT_EQ(trace.front().elapsedMs, lapStart);
  EXPECT_EQ(trace.back().elapsedMs, lapStart + 1'000);
  ASSERT_TRUE(trace.front().brakePercent);
  EXPECT_NEAR(*trace.front().brakePercent, 20, 1e-9);
  EXPECT_TRUE(lapSource.heartRateTrace().empty());

  // Stitched pieces of an optimal lap draw the span from the first piece to the last.
  SessionVideoOverlayTarget pieces;
  pieces.type = session_video::SessionVideoExportTargetType::optimalLap;
  // The later piece is listed first, so the span has to come from the smallest start and the
  // largest end. From +100 to +900 gives nine points, and the 200 ms between the pieces are drawn
  // as well.
  pieces.segments = {{lapStart + 500, lapStart + 900}, {lapStart + 100, lapStart + 300}};
  SessionVideoOverlayFrameSource piecesSource(englishLabels(), dataOf(), session, pieces);
  ASSERT_EQ(piecesSource.inputTrace().size(), 9u);
  EXPECT_EQ(piecesSource.inputTrace().front().elapsedMs, lapStart + 100);

  // The whole video of it has no window to keep to.
  SessionVideoOverlayFrameSource whole(englishLabels(), dataOf(), session, {});
  // From the row at 0 to the last one at lapStart + 60'000 the session is more than 25 hours long,
  // over the limit.
  EXPECT_THROW((void)whole.inputTrace(), std::runtime_error);
}

TEST(SessionVideoOverlayFrameSourceTest, ChaseMapCornerMarkersAreDetectedOnceOverTheWholeSessionAndNamed) {
  testing::ScopedAppLogging logging;
  const auto track = testing::SyntheticTrack::circuit();
  testing::SyntheticSessionOptions options;
  options.laps = {{}, {}};
  const auto generated = testing::generateSyntheticSession(track, options);
  const auto data = playback::SessionPlaybackData::make({.gpsSamples = generated.rows()});
  // The detector is run directly on the same samples to give the reference, so the test compares
  // the source with it rather than with fixed positions.
  const auto expected = detectCornerSpeedMarkersForPlayback(*data, data->positionedGpsSamples(), false);
  ASSERT_GE(expected.size(), 12u);

  SessionVideoOverlayFrameSourceOptions named;
  // The named corner is put exactly on the first detected marker, which makes the match
  // independent of any distance limit.
  named.namedCorners = std::vector<TrackNamedCorner>{
      {.name = "Hairpin", .direction = "right", .latitude = expected[0].latitude, .longitude = expected[0].longitude}};
  SessionVideoOverlayFrameSource source(englishLabels(), data, {}, {}, named);
  // Two callers while the detection runs share it.
  auto first = source.loadChaseMapCornerMarkers();
  auto second = source.loadChaseMapCornerMarkers();
  const auto markers = testing::await(std::move(first));
  // This compares the returned handles, while the next line compares their contents. The later
  // call after completion must return the same result too.
  EXPECT_EQ(testing::await(std::move(second)), markers);
  EXPECT_EQ(*markers, expected);
  EXPECT_EQ(testing::await(source.loadChaseMapCornerMarkers()), markers);

  const auto labelled = source.labelChaseMapCornerMarkers(markers);
  ASSERT_EQ(labelled->size(), markers->size());
  EXPECT_EQ((*labelled)[0].name, std::optional<std::string>("Hairpin"));
  // Labelling the same markers again gives back the earlier result.
  EXPECT_EQ(source.labelChaseMapCornerMarkers(markers), labelled);

  // Too few positioned rows: no markers and nothing logged.
  std::vector<samples::SessionGpsSample> two;
  for (const auto& row : *generated.rows()) {
    if (two.size() < 2) two.push_back(row);
  }
  SessionVideoOverlayFrameSource sparse(
      englishLabels(), playback::SessionPlaybackData::make({.gpsSamples = samples::StoredSampleList<samples::SessionGpsSample>::of(two)}),
      {}, {});
  // The awaited result is an empty list, not a null one, so callers can read it without a check.
  EXPECT_TRUE(testing::await(sparse.loadChaseMapCornerMarkers())->empty());
  EXPECT_TRUE(logging.recordsOf("video_overlay_mapbox_chase_preview",
                                "Corner marker detection failed; preview continuing without labels")
                  .empty());
}

}  // namespace
}  // namespace quorvane::video_overlay
