/*
 * Checks how a session recording is cut into windows around laps: which span a lap gets, which
 * GPS, OBD and CAN bus rows a window keeps, and which whole-session facts it carries. Small
 * builders make lap summaries, evenly spaced OBD rows and a generated circuit session whose laps
 * are computed from its own GPS rows. One test goes through the asynchronous loader with
 * MemorySource as its source, while the others hand their lists straight to the window builder,
 * the span function or the axis measurement. Expected values come mostly from the whole session,
 * so a window is compared with what it was cut from.
 */
#include "core/features/playback/presentation/session_recording_window.h"

#include <gtest/gtest.h>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"
#include "core/features/session/data/session_stream_store.h"
#include "tests/support/main_loop.h"
#include "tests/support/sample_tables.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::playback {
namespace {

using namespace std::chrono_literals;

// Start is in milliseconds but the length is in seconds: lap(2, 999'000, 61) ends at 999'000 + 61
// * 1000 = 1'060'000.
SessionLapSummary lap(std::int64_t number, std::int64_t startMs, std::int64_t durationS) {
  return {.number = number, .startedAtMs = startMs, .endedAtMs = startMs + durationS * 1000,
          .durationMs = durationS * 1000};
}

// Laps one after another, of the given lengths in seconds.
SessionRecordingSummary sessionWithLaps(const std::vector<std::int64_t>& durationsS) {
  // Laps touch without a gap, the first starting at 10'000 ms. Lengths {120, 60, 120} give 10'000
  // to 130'000, 130'000 to 190'000 and 190'000 to 310'000.
  SessionRecordingSummary session;
  std::int64_t start = 10'000;
  for (std::size_t i = 0; i < durationsS.size(); ++i) {
    // Lap numbers start at 1, while the cases below pick a lap by its index from 0.
    session.laps.push_back(lap(static_cast<std::int64_t>(i) + 1, start, durationsS[i]));
    start += durationsS[i] * 1000;
  }
  return session;
}

// The limit includes its own value and is judged for each neighbour on its own. Around a 60 s lap
// a neighbour of 120 s is taken in and one of 121 s is not; with 200 s before and 70 s after, the
// span widens forward only.
TEST(SessionRecordingWindowTest, SpanTakesInNeighboursOfAtMostTwiceTheLapTime) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> durationsS;
    std::size_t lapIndex;
    // Must stay false for the first lap, as widensForward must for the last one, because the
    // expectations below read the neighbouring lap whenever the flag is set.
    bool widensBack;
    bool widensForward;
  };
  const Case cases[] = {
      {"neighbours of exactly twice", {120, 60, 120}, 1, true, true},
      {"neighbours a second longer", {121, 60, 121}, 1, false, false},
      {"first lap", {60, 60, 60}, 0, false, true},
      {"last lap", {60, 60, 60}, 2, true, false},
      {"slow out lap before", {200, 60, 70}, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = sessionWithLaps(c.durationsS);
    const auto& own = session.laps[c.lapIndex];
    const auto span = sessionWindowSpanAroundLap(session, own);
    EXPECT_EQ(span.fromMs, c.widensBack ? session.laps[c.lapIndex - 1].startedAtMs : own.startedAtMs);
    EXPECT_EQ(span.toMs, c.widensForward ? session.laps[c.lapIndex + 1].endedAtMs : own.endedAtMs);
  }
  // A lap of another session keeps its own bounds.
  const auto session = sessionWithLaps({60, 60, 60});
  // Shares its number with the session's second lap but not its times, so matching by number alone
  // would wrongly widen it to 10'000 to 190'000.
  const auto stranger = lap(2, 999'000, 61);
  EXPECT_EQ(sessionWindowSpanAroundLap(session, stranger), (SessionLapSpan{999'000, 1'060'000}));
}

// Streams handed out from memory; counts the loads.
class MemorySource : public session::SessionStreamSource {
 public:
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  session::SessionCanBusChannelData canBus;
  // Raised by the GPS load alone; it lets a test prove that two windows cost one read of the
  // session.
  int gpsLoads = 0;

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    ++gpsLoads;
    samples::GpsSampleListPtr copy = gps;  // g++ 12 moves from a member named in co_return
    co_return copy;
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    samples::TelemetrySampleListPtr copy = obd;
    co_return copy;
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    // No heart rate for this session: the pointer handed out is empty rather than a list without
    // rows.
    co_return samples::HeartRateSampleListPtr{};
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    session::SessionCanBusChannelData copy = canBus;
    co_return copy;
  }
};

// Rows start at 0 and stop at the last multiple of stepMs that is not above endMs: a step of 500
// with an end of 1'200 gives 0, 500 and 1'000. The step must be above zero or the loop does not
// end.
samples::TelemetrySampleListPtr obdEvery(std::int64_t stepMs, std::int64_t endMs) {
  samples::ObdSampleTableBuilder builder;
  for (std::int64_t t = 0; t <= endMs; t += stepMs) {
    builder.add({.elapsedMs = t, .speedKph = 100, .throttlePositionPercent = 50.0});
  }
  return builder.build()->rows();
}

struct GeneratedSession {
  samples::GpsSampleListPtr rows;
  SessionRecordingSummary summary;
};

// The laps are recomputed from the generated rows and the track's start/finish line instead of
// being written down, so lap bounds and GPS rows agree by construction.
GeneratedSession generatedSession() {
  const auto track = testing::SyntheticTrack::circuit();
  const auto generated = testing::generateSyntheticSession(track);
  GeneratedSession out{generated.rows(), {}};
  out.summary.id = "windowed";
  out.summary.laps = lap_timing::recomputeRecordedLaps(out.rows, track.startFinishLine(), 0us);
  return out;
}

TEST(SessionRecordingWindowTest, TwoSpansShareOneLoadAndKeepTheWholeSessionsFacts) {
  const auto generated = generatedSession();
  ASSERT_GE(generated.summary.laps.size(), 3u);
  const auto lastMs = generated.rows->back().elapsedMs();
  MemorySource source;
  source.gps = generated.rows;
  source.obd = obdEvery(100, lastMs);  // GPS and OBD rows together well over 4,096: cut on the worker
  // Guards the premise of the test: with fewer rows than the limit the cut would not go to the
  // worker, and the log check at the end would prove nothing about crossing threads.
  ASSERT_GE(source.gps->size() + source.obd->size(), session::kInlineSessionComputationRowLimit);
  source.canBus.channelKeys = {"oil"};
  source.canBus.elapsedMsByKey["oil"] = {0, 1000, lastMs};
  source.canBus.valuesByKey["oil"] = {90, 91, 92, 93};  // one value too many: cut to the times

  const auto& laps = generated.summary.laps;
  // The bare bounds of the second and third lap, without taking in neighbours, so the margins
  // checked below come from the window cut itself.
  const std::vector<SessionLapSpan> spans = {{laps[1].startedAtMs, laps[1].endedAtMs},
                                             {laps[2].startedAtMs, laps[2].endedAtMs}};
  // Has to be in place before the load starts, since the record looked for at the end is written
  // during it.
  testing::ScopedAppLogging logging;
  const auto data = testing::await(
      loadSessionPlaybackWindows(std::nullopt, generated.summary, source, spans, SpeedUnit::kph));
  EXPECT_EQ(source.gpsLoads, 1);
  ASSERT_EQ(data.size(), 2u);

  // The yardstick: the same rows without a window. Duration, top speed and playback times of each
  // window must equal these, although the window holds fewer rows.
  const auto whole = SessionPlaybackData::make({.gpsSamples = generated.rows, .obdSamples = source.obd});
  for (std::size_t i = 0; i < spans.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& window = *data[i];
    ASSERT_TRUE(window.sessionWindow());
    EXPECT_EQ(window.sessionWindow()->fromMs, spans[i].fromMs);
    EXPECT_EQ(window.sessionWindow()->toMs, spans[i].toMs);
    EXPECT_EQ(window.sampleDuration(), whole->sampleDuration());
    EXPECT_EQ(window.topSpeedKph(), whole->topSpeedKph());
    const auto& rows = *window.gpsSamples();
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), generated.rows->size());
    // A window reaches at least 35 s beyond its span on both sides, limited by the session's own
    // ends. With a first row at 0, a span from 20'000 would ask for -15'000 and is held to 0
    // instead.
    EXPECT_LE(rows.front().elapsedMs(), std::max<std::int64_t>(generated.rows->front().elapsedMs(), spans[i].fromMs - 35'000));
    EXPECT_GE(rows.back().elapsedMs(), std::min(spans[i].toMs + 35'000, lastMs));
    // The window plays on the session's own axis.
    std::size_t firstRow = 0;
    while ((*generated.rows)[firstRow].elapsedMs() != rows.front().elapsedMs()) ++firstRow;
    // firstRow is the session row with the same elapsed time as the window's first row, so
    // playback time must carry on from there and not restart at zero.
    EXPECT_EQ(window.gpsPlaybackMs()[0], whole->gpsPlaybackMs()[firstRow]);
    // OBD cut to the GPS rows with a second of slack and one row before; the CAN channel keeps the one
    // reading in force before the window, its values paired to its times.
    const auto& obd = *window.obdSamples();
    const auto& can = window.canBusChannels();
    if (i == 1) {
      // With the first GPS row after 3'000 ms, the cut, a second earlier, still lies after 2'000
      // ms. Both early CAN readings, at 0 and 1'000, are then before it, and the later one is in
      // force.
      ASSERT_GT(rows.front().elapsedMs(), 3'000);
      EXPECT_LT(obd.size(), source.obd->size());
      EXPECT_LT(obd.front().elapsedMs(), rows.front().elapsedMs() - 1000);
      // OBD rows are 100 ms apart, so the one row kept before the slack starts lies more than
      // 1'000 and at most 1'100 ms ahead of the first GPS row.
      EXPECT_GE(obd.front().elapsedMs(), rows.front().elapsedMs() - 1100);
      EXPECT_EQ(can.elapsedMsByKey.at("oil"), (std::vector<std::int64_t>{1000}));
      // Time 1'000 is the second entry, so its value is 91. A slip in pairing times and values
      // would show here as 90 or 92.
      EXPECT_EQ(can.valuesByKey.at("oil"), (std::vector<double>{91}));
    }
    // The slack after the window is a second too, but with rows 100 ms apart the last one inside
    // may fall up to 100 ms short, hence 900.
    EXPECT_GE(obd.back().elapsedMs(), std::min(rows.back().elapsedMs() + 900, lastMs));
    ASSERT_TRUE(window.sessionWindow()->chartBundle);
    EXPECT_FALSE(window.sessionWindow()->chartBundle->series().empty());
  }
  // The record written on the worker reaches this thread's log.
  EXPECT_EQ(logging.recordsOf("session_playback", "Derived an estimated brake signal from GPS speed.").size(), 1u);
}

TEST(SessionRecordingWindowTest, ACoveringSpanKeepsTheSessionsOwnObdRows) {
  const auto generated = generatedSession();
  const auto lastMs = generated.rows->back().elapsedMs();
  const auto obd = obdEvery(500, lastMs);
  const auto windows = buildSessionRecordingWindows({}, std::nullopt, generated.rows, std::nullopt, nullptr, obd,
                                                    generated.summary, {{0, lastMs}});
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].gpsSamples->size(), generated.rows->size());
  EXPECT_EQ(windows[0].obdSamples->size(), obd->size());
}

TEST(SessionRecordingWindowTest, PlainGpsListKeepsEveryRowAndTheWholeBrakeEstimate) {
  const auto generated = generatedSession();
  std::vector<samples::SessionGpsSample> copied;
  // Copies the rows out of the generated list into a plain vector, giving a list with the same
  // content but another kind of storage.
  for (const auto& row : *generated.rows) copied.push_back(row.stored());
  const auto plain = samples::StoredSampleList<samples::SessionGpsSample>::of(std::move(copied));
  const auto lastMs = generated.rows->back().elapsedMs();
  const auto obd = obdEvery(500, lastMs);
  // The third lap covers just part of the session. That the list below still comes back whole is
  // due to its kind, not to a span that covers everything.
  const auto& lap = generated.summary.laps[2];
  const auto windows = buildSessionRecordingWindows({}, std::nullopt, plain, std::nullopt, nullptr, obd,
                                                    generated.summary, {{lap.startedAtMs, lap.endedAtMs}});
  ASSERT_EQ(windows.size(), 1u);
  // Compares pointers: the window must hold the very list passed in, not an equal copy.
  EXPECT_EQ(windows[0].gpsSamples, plain);
  ASSERT_TRUE(windows[0].gpsBrakeEstimate);
  EXPECT_EQ(windows[0].gpsBrakeEstimate->series().count(), plain->size());
  // Every GPS row stays, so the vehicle-clock bounds span the session and OBD keeps its own rows.
  EXPECT_EQ(windows[0].obdSamples, obd);
}

// GPS rows without a position in their first two seconds, OBD every 100 ms for 200 s, one CAN channel:
// a span from 100 s to 110 s widens to 65..145 s, where no GPS row lies, so OBD and the CAN bus are
// cut from the widened span, a second of slack and the phone-clock lag's size either way.
TEST(SessionRecordingWindowTest, AWindowWithoutGpsRowsCutsFromItsWidenedBounds) {
  struct Case {
    std::int64_t lagMs;
    // One row before the lower bound. Without lag the bound is 65'000 - 1'000 = 64'000, so 63'900;
    // with a lag of 2'000 either way it is 62'000, so 61'900.
    std::int64_t firstObdMs;
    // The upper bound itself is left out: 145'000 + 1'000 = 146'000 gives 145'900, and 2'000 of
    // lag moves that to 147'900.
    std::int64_t lastObdMs;
    std::vector<std::int64_t> canMs;
  };
  const Case cases[] = {
      {0, 63'900, 145'900, {63'500, 70'000}},
      {2'000, 61'900, 147'900, {50'000, 63'500, 70'000}},
      {-2'000, 61'900, 147'900, {50'000, 63'500, 70'000}},
  };
  std::vector<samples::TelemetrySampleFields> obdRows;
  for (std::int64_t t = 0; t <= 200'000; t += 100) obdRows.push_back({.elapsedMs = t, .speedKph = 80});
  const auto obd = testing::obdTableOf(obdRows);
  session::SessionCanBusChannelData can;
  can.channelKeys = {"oil"};
  // The reading at 63'500 lies between the two lower bounds. Without lag it is the one in force
  // before 64'000 and 50'000 drops out; with lag it is inside, and 50'000 becomes the one in force
  // before 62'000.
  can.elapsedMsByKey["oil"] = {0, 50'000, 63'500, 70'000, 150'000};
  can.valuesByKey["oil"] = {1, 2, 3, 4, 5};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lagMs);
    std::vector<samples::GpsSampleFields> gpsRows;
    for (std::int64_t t = 0; t <= 2'000; t += 100) {
      gpsRows.push_back({.elapsedMs = t, .speedKph = 80, .deliveryLagMs = c.lagMs});
    }
    const auto gps = testing::gpsTableOf(gpsRows);
    const auto windows =
        buildSessionRecordingWindows(can, std::nullopt, gps, std::nullopt, nullptr, obd, {}, {{100'000, 110'000}});
    ASSERT_EQ(windows.size(), 1u);
    const auto& window = windows[0];
    // The last GPS row is at 2'000 ms, far below the widened start of 65'000, so nothing is left
    // to derive the other cuts from.
    EXPECT_TRUE(window.gpsSamples->empty());
    ASSERT_FALSE(window.obdSamples->empty());
    EXPECT_EQ(window.obdSamples->front().elapsedMs(), c.firstObdMs);
    EXPECT_EQ(window.obdSamples->back().elapsedMs(), c.lastObdMs);
    EXPECT_EQ(window.canBusChannels.elapsedMsByKey.at("oil"), c.canMs);
    EXPECT_EQ(window.canBusChannels.valuesByKey.at("oil").size(), c.canMs.size());
    // The facts report the span that was asked for, not the widened one used for cutting.
    EXPECT_EQ(window.facts.fromMs, 100'000);
    EXPECT_EQ(window.facts.toMs, 110'000);
    // The chart series are cut from the vehicle-clock bounds, not from the (absent) GPS rows.
    ASSERT_TRUE(window.facts.chartBundle);
    const std::int64_t low = 65'000 - std::abs(c.lagMs) - 1'000;
    // Looser than the OBD cut, as the lag counts twice: 2'000 of lag gives 150'000 here against
    // 148'000 there.
    const std::int64_t high = 145'000 + 2 * std::abs(c.lagMs) + 1'000;
    std::size_t inside = 0;
    for (const auto& series : window.facts.chartBundle->series()) {
      std::size_t before = 0;
      std::size_t after = 0;
      for (const auto& point : series.points().toVector()) {
        if (point.elapsedMs < low) ++before;
        else if (point.elapsedMs > high) ++after;
        else ++inside;
      }
      EXPECT_LE(before, 1u) << series.id();  // one neighbour each side at most
      EXPECT_LE(after, 1u) << series.id();
    }
    // Without this, series with no points at all would pass the checks on neighbours.
    EXPECT_GT(inside, 0u);
  }
}

TEST(SessionRecordingWindowTest, SessionAxisRecordsPlaybackOffsetsAndFixSummaries) {
  const auto generated = generatedSession();
  const auto& rows = generated.rows;
  std::vector<std::int64_t> playback(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) playback[i] = (*rows)[i].elapsedMs();
  // Playback times equal to the rows' own elapsed times leave nothing to record, so no offsets are
  // held.
  const auto plain = measureSessionAxis(rows, playback);
  EXPECT_FALSE(plain->playbackOffsetMs());
  EXPECT_EQ(plain->rowCount(), rows->size());
  ASSERT_EQ(plain->fixSummaries().size(), 2u);
  EXPECT_GT(plain->fixSummaries().at(25.0).count, 0);
  // Fixes at 25 a second lie 1'000 / 25 = 40 ms apart.
  EXPECT_EQ(plain->fixSummaries().at(25.0).medianGapMs, 40);  // 25 Hz
  EXPECT_TRUE(plain->isFixAt(0));

  // A single row moved by 7 ms is enough for offsets to be kept; the lookup for row 3 then adds
  // those 7 ms back.
  playback[3] += 7;
  const auto shifted = measureSessionAxis(rows, playback);
  ASSERT_TRUE(shifted->playbackOffsetMs());
  EXPECT_EQ(shifted->playbackMsAt(3, (*rows)[3].elapsedMs()), playback[3]);
  // A slice of a few rows reports the summaries of the whole axis, not ones measured again from
  // its own rows.
  EXPECT_EQ(shifted->slice(2, 5)->fixSummaries(), shifted->fixSummaries());
}

}  // namespace
}  // namespace quorvane::playback
