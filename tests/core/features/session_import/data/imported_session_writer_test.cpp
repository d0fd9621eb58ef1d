/*
 * Runs ImportedSessionWriter against an in-memory sink and checks the rows it hands over, the
 * summary it returns and what is left behind when a sink call fails. Small builders make samples,
 * channels and a request; importInto passes them through a writer with a fixed clock and waits for
 * the result. The edge cases share one table, each with a session factory and a check, while laps,
 * time zones, id clashes, failures and long recordings have tests of their own. The last test
 * calls the rate and rounding helpers directly, without a writer or sink.
 */
#include "core/features/session_import/data/imported_session_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/features/session_import/domain/imported_session_rows.h"
#include "tests/core/features/session_import/data/memory_imported_session_sink.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::session_import {
namespace {

using quorvane::testing::await;
using testing::MemoryImportedSessionSink;

// Stands in for the writer's clock, so the session id, which is built from its microseconds, can
// be predicted exactly.
const DateTime kNow = DateTime::utc(2026, 5, 1, 10, 0, 0);

// Sets a speed but no engine value. Such a sample yields a GPS row and no OBD row: the cases built
// from fixes alone expect an empty obdName.
ParsedImportSample fixAt(std::int64_t elapsedMs, double latitude, double longitude = 8.5) {
  ParsedImportSample sample;
  sample.elapsedMs = elapsedMs;
  sample.latitude = latitude;
  sample.longitude = longitude;
  sample.speedKph = 100;
  return sample;
}

// `count` fixes `intervalMs` apart, each a little north of the last.
std::vector<ParsedImportSample> movingFixes(int count, std::int64_t intervalMs) {
  std::vector<ParsedImportSample> samples;
  // The step of 1e-4 degrees of latitude is about 11 m, so each fix has a new position. That
  // matters because the GPS rate is taken from intervals between changed positions.
  for (int i = 0; i < count; ++i) samples.push_back(fixAt(i * intervalMs, 47.0 + i * 1e-4));
  return samples;
}

ParsedImportSample obdAt(std::int64_t elapsedMs, int rpm) {
  ParsedImportSample sample;
  sample.elapsedMs = elapsedMs;
  sample.rpm = rpm;
  return sample;
}

// Times and values are matched by index. The vectors may differ in length, which one case uses to
// build a channel with a time but no value.
ParsedImportExtraChannel channel(std::string id, std::string unit, std::vector<std::int64_t> times,
                                 std::vector<double> values) {
  return {std::move(id), std::move(unit), std::move(times), std::move(values)};
}

ParsedImportSession sessionOf(std::vector<ParsedImportSample> samples) {
  ParsedImportSession session;
  session.source = ImportSourceApp::aim;
  session.samples = std::move(samples);
  return session;
}

// Leaves the start/finish line unset, so no laps come out of a request unless the test adds a line
// itself.
ImportSessionRequest requestFor(ParsedImportSession session) {
  ImportSessionRequest request;
  request.session = std::move(session);
  request.track.id = "venue";
  request.track.name = "Venue";
  request.track.layoutId = "gp";
  request.track.layoutName = "GP";
  request.carId = "car-1";
  request.carName = "Car";
  request.importFingerprint = "v2|fingerprint";
  return request;
}

// Takes the request by value, so a test can import the same request again after changing it. The
// sink is shared with the caller, who inspects it afterwards. The writer is a local, so the import
// has to be awaited before returning.
SessionRecordingSummary importInto(std::shared_ptr<MemoryImportedSessionSink> sink, ImportSessionRequest request) {
  ImportedSessionWriter writer(sink, [] { return kNow; });
  return await(writer.importSession(std::move(request)));
}

// Returns nullopt both for a stream that is not listed and for one listed without a rate. A check
// that must tell these apart has to look at telemetryStreams as well.
std::optional<std::int64_t> streamRate(const SessionRecordingSummary& summary, const std::string& id) {
  for (const auto& stream : summary.telemetryStreams) {
    if (stream.streamId == id) return stream.nominalSampleRateHz;
  }
  return std::nullopt;
}

TEST(ImportedSessionWriterTest, EdgeCasesOfTheWrittenSession) {
  // The session is a factory, so each case builds its input inside the loop, under its own trace.
  // The check sees the returned summary and the sink; an ASSERT in it leaves that lambda alone,
  // and the loop goes on to the next case.
  struct Case {
    const char* what;
    std::function<ParsedImportSession()> session;
    std::function<void(const SessionRecordingSummary&, const MemoryImportedSessionSink&)> check;
  };
  const std::vector<Case> cases = {
      {"no GPS fix: no GPS file, path, rate or laps",
       [] {
         auto session = sessionOf({obdAt(0, 3000), obdAt(100, 3100)});
         session.samples.push_back(fixAt(200, 0, 0));  // the 0, 0 of a logger without a fix
         return session;
       },
       [](const auto& summary, const auto& sink) {
         EXPECT_TRUE(sink.gpsRows.empty());
         EXPECT_FALSE(summary.gpsDataPath);
         EXPECT_FALSE(summary.gpsNominalSampleRateHz);
         EXPECT_TRUE(summary.laps.empty());
         EXPECT_EQ(summary.obdName, "AiM CSV");
         // The fix at 200 ms is not counted, although it has a speed.
         EXPECT_EQ(summary.telemetrySampleCount, 2);
         // The rate divides the number of rows by the time they span, not the number of intervals:
         // 2 rows over 100 ms give 2 / 0.1 s = 20, where one interval would give 10.
         EXPECT_EQ(streamRate(summary, "obd"), 20);
       }},
      {"no start/finish line: no laps and a lap count of 0",
       [] { return sessionOf(movingFixes(50, 100)); },
       [](const auto& summary, const auto& sink) {
         EXPECT_EQ(sink.gpsRows.size(), 50u);
         EXPECT_TRUE(summary.laps.empty());
         EXPECT_EQ(summary.lapCount, 0);
         EXPECT_FALSE(summary.obdName);
         // The path is built from the id chosen during the import, so it is compared with the
         // returned id and not with a fixed string.
         EXPECT_EQ(summary.gpsDataPath, "sessions/" + summary.id + "/gps.csv");
       }},
      {"a 100 Hz file rate is stored as 50 Hz",
       [] {
         // The fixes are 10 ms apart, so the file rate and the measured interval both say 100 Hz,
         // and the expected 50 can come from the upper limit alone.
         auto session = sessionOf(movingFixes(10, 10));
         session.metadata.gpsRateHz = 100;
         return session;
       },
       [](const auto& summary, const auto&) {
         EXPECT_EQ(summary.gpsNominalSampleRateHz, 50);
         EXPECT_EQ(streamRate(summary, "gps"), 50);
       }},
      {"a 0.5 Hz file rate is stored as 1 Hz",
       [] {
         // Intervals of 2000 ms agree with the 0.5 Hz of the file, so the expected 1 shows the
         // lower limit. A whole-number rate below 1 would be 0.
         auto session = sessionOf(movingFixes(10, 2000));
         session.metadata.gpsRateHz = 0.5;
         return session;
       },
       [](const auto& summary, const auto&) { EXPECT_EQ(summary.gpsNominalSampleRateHz, 1); }},
      {"fixes 100 ms apart without a file rate give 10 Hz",
       [] { return sessionOf(movingFixes(20, 100)); },
       [](const auto& summary, const auto&) { EXPECT_EQ(summary.gpsNominalSampleRateHz, 10); }},
      {"three moving fixes are two intervals: no rate",
       [] { return sessionOf(movingFixes(3, 100)); },
       [](const auto& summary, const auto&) {
         // The rows are still written and have a path; two intervals are just too few to state a
         // rate.
         EXPECT_TRUE(summary.gpsDataPath);
         EXPECT_FALSE(summary.gpsNominalSampleRateHz);
         EXPECT_FALSE(streamRate(summary, "gps"));
       }},
      {"a repeated position adds no interval",
       [] {
         // Every fix written twice, 100 ms apart: the position moves every 200 ms.
         std::vector<ParsedImportSample> samples;
         // There are 40 fixes, 100 ms apart by the clock. Counting every fix would give 10 Hz;
         // counting from one new position to the next gives 200 ms, hence 5 Hz.
         for (int i = 0; i < 20; ++i) {
           samples.push_back(fixAt(i * 200, 47.0 + i * 1e-4));
           samples.push_back(fixAt(i * 200 + 100, 47.0 + i * 1e-4));
         }
         return sessionOf(samples);
       },
       [](const auto& summary, const auto&) { EXPECT_EQ(summary.gpsNominalSampleRateHz, 5); }},
      {"fuel level rows repeat the OBD fields of a sample up to a second older",
       [] {
         // OBD on every tenth sample (at 0 and 2000 ms); fuel readings between them.
         std::vector<ParsedImportSample> samples = movingFixes(21, 100);
         // The rpm values sit at 0, 1000 and 2000 ms. The fuel reading at 950 therefore repeats
         // the 3000 from 0, and the one at 1950 repeats the 4000 from 1000, each 950 ms old.
         samples[0].rpm = 3000;
         samples[10].rpm = 4000;
         samples[20].rpm = 5000;
         auto session = sessionOf(samples);
         session.canonicalSeries.push_back(channel("fuel_level", "%", {950, 1000, 1950, 2000}, {50, 49, 48, 47}));
         return session;
       },
       [](const auto&, const auto& sink) {
         std::vector<std::tuple<std::int64_t, std::optional<std::int64_t>, std::optional<double>>> rows;
         for (const auto& row : sink.obdRows) rows.emplace_back(row.elapsedMs(), row.rpm(), row.fuelLevelPercent());
         using Row = std::tuple<std::int64_t, std::optional<std::int64_t>, std::optional<double>>;
         // Readings at 1000 and 2000 share a row with the OBD sample of that time, so 3 samples
         // and 4 readings make 5 rows. The first row has no fuel level, because a later reading is
         // not carried back to it.
         EXPECT_EQ(rows, (std::vector<Row>{{0, 3000, std::nullopt},
                                           {950, 3000, 50.0},
                                           {1000, 4000, 49.0},
                                           {1950, 4000, 48.0},
                                           {2000, 5000, 47.0}}));
       }},
      {"series rows beyond a second after the last OBD sample carry series values only",
       [] {
         auto session = sessionOf({obdAt(0, 3000), obdAt(5000, 3500)});
         // The two readings lie on either side of the limit: at 1000 ms the sample from 0 is
         // exactly a second old and still repeated, at 1001 ms it no longer is.
         session.canonicalSeries.push_back(channel("fuel_level", "%", {1000, 1001}, {40, 39}));
         return session;
       },
       [](const auto&, const auto& sink) {
         // The rows are at 0, 1000, 1001 and 5000 ms, so index 1 is the last to repeat the rpm and
         // index 2 the first without it.
         ASSERT_EQ(sink.obdRows.size(), 4u);
         EXPECT_EQ(sink.obdRows[1].rpm(), 3000);
         EXPECT_FALSE(sink.obdRows[2].rpm());
         EXPECT_EQ(sink.obdRows[2].fuelLevelPercent(), 39);
       }},
      {"manifold pressure without a barometric reading leaves barometric empty",
       [] {
         // With no samples at all, a canonical series is enough to produce OBD rows.
         auto session = sessionOf({});
         session.canonicalSeries.push_back(channel("manifold_pressure", "kPa", {0, 100, 200}, {100, 150.4, 180}));
         return session;
       },
       [](const auto&, const auto& sink) {
         ASSERT_EQ(sink.obdRows.size(), 3u);
         for (const auto& row : sink.obdRows) EXPECT_FALSE(row.barometricPressureKpa());
         // 150.4 is rounded to a whole number.
         EXPECT_EQ(sink.obdRows[1].manifoldAbsolutePressureKpa(), 150);
       }},
      {"manifold rows take the first barometric reading before it and the latest one after",
       [] {
         auto session = sessionOf({});
         session.canonicalSeries.push_back(channel("manifold_pressure", "kPa", {0, 200, 400}, {100, 110, 120}));
         session.canonicalSeries.push_back(channel("barometric_pressure", "kPa", {100, 300}, {98, 97}));
         return session;
       },
       [](const auto&, const auto& sink) {
         std::vector<std::optional<double>> barometric;
         for (const auto& row : sink.obdRows) barometric.push_back(row.barometricPressureKpa());
         // The rows are at 0, 100, 200, 300 and 400 ms. The row at 0 comes before any reading and
         // borrows the 98 from 100 ms; the row at 200 keeps 98, and from 300 on the value is 97.
         // Fuel level, by contrast, is not filled backwards.
         EXPECT_EQ(barometric, (std::vector<std::optional<double>>{98, 98, 98, 97, 97}));
       }},
      {"extra channels at 10 Hz and 1 Hz: one row per time with the channels read then",
       [] {
         auto session = sessionOf(movingFixes(5, 100));
         std::vector<std::int64_t> fast;
         std::vector<double> fastValues;
         for (int i = 0; i < 20; ++i) {
           fast.push_back(i * 100);
           fastValues.push_back(i);
         }
         session.extraChannels.push_back(channel("Lambda", "", fast, fastValues));
         session.extraChannels.push_back(channel("Oil Press (bar)", "bar, (abs)\n", {0, 1000}, {4.5, 4.0}));
         session.extraChannels.push_back(channel("!!!", "x", {0}, {1}));      // no key: left out
         session.extraChannels.push_back(channel("Empty", "x", {0}, {}));     // no value: left out
         return session;
       },
       [](const auto& summary, const auto& sink) {
         // The key is the id in lower case with other characters turned into underscores, and the
         // unit follows in brackets unless it is empty. The comma and line break in the unit are
         // dropped, since either would split a CSV header.
         EXPECT_EQ(sink.canBusColumns, (std::vector<std::string>{"lambda", "oil_press_bar(bar abs)"}));
         // Both oil pressure times coincide with Lambda times, so they add no rows to the 20.
         ASSERT_EQ(sink.canBusRows.size(), 20u);
         EXPECT_EQ(sink.canBusRows[0].values.size(), 2u);
         // The oil pressure read at 0 is not repeated at 100 ms; a row holds what was read at its
         // own time.
         EXPECT_EQ(sink.canBusRows[1].values.size(), 1u);
         // Values are looked up by the key without its unit, unlike the column title.
         EXPECT_EQ(sink.canBusRows[10].values.at("oil_press_bar"), 4.0);
         // 20 rows over 1900 ms are 10.5 per second, cut down to 10.
         EXPECT_EQ(streamRate(summary, "can_bus"), 10);
       }},
      {"one extra-channel sample has no rate",
       [] {
         auto session = sessionOf(movingFixes(5, 100));
         session.extraChannels.push_back(channel("Lambda", "", {300}, {0.9}));
         return session;
       },
       [](const auto& summary, const auto& sink) {
         EXPECT_EQ(sink.canBusRows.size(), 1u);
         // The stream must be listed even though it has no rate. Without this count, the next
         // check would also pass if the stream were missing.
         ASSERT_EQ(summary.telemetryStreams.size(), 2u);
         EXPECT_FALSE(streamRate(summary, "can_bus"));
       }},
      {"heart rate 120 and 125 at one time writes 125",
       [] {
         auto session = sessionOf(movingFixes(5, 100));
         session.canonicalSeries.push_back(channel("heart_rate", "bpm", {1000, 1000, 2000}, {120, 125, 130.4}));
         return session;
       },
       [](const auto& summary, const auto& sink) {
         ASSERT_EQ(sink.heartRateRows.size(), 2u);
         // Rows are unique by time, and the later of two readings at one time wins.
         EXPECT_EQ(sink.heartRateRows[0].heartRateBpm(), 125);
         EXPECT_EQ(sink.heartRateRows[1].heartRateBpm(), 130);
         EXPECT_EQ(summary.heartRateName, "AiM CSV");
         EXPECT_TRUE(sink.obdRows.empty()) << "heart rate is no OBD series";
       }},
      {"values stored as whole numbers are written as absent when not finite or implausible",
       [] {
         ParsedImportSample bad = obdAt(0, 3000);
         // Converting NaN, infinity or a number such as 1e300 to an integer is undefined behaviour
         // in C++, so these values have to be rejected before they are rounded.
         bad.speedKph = std::numeric_limits<double>::quiet_NaN();
         bad.coolant = 9999;
         bad.gear = -7;
         ParsedImportSample huge = obdAt(100, 99'999'999);
         huge.speedKph = 1e300;
         auto session = sessionOf({bad, huge});
         session.canonicalSeries.push_back(
             channel("oil_temperature", "C", {0, 100}, {std::numeric_limits<double>::infinity(), 95.6}));
         session.canonicalSeries.push_back(channel("manifold_pressure", "kPa", {0}, {-1e20}));
         session.canonicalSeries.push_back(
             channel("heart_rate", "bpm", {0, 100}, {std::numeric_limits<double>::quiet_NaN(), 1e12}));
         return session;
       },
       [](const auto& summary, const auto& sink) {
         // A rejected value empties its own field and not the row: the first row survives through
         // its rpm of 3000, the second through its oil temperature of 95.6, rounded to 96.
         ASSERT_EQ(sink.obdRows.size(), 2u);
         const auto& first = sink.obdRows[0];
         EXPECT_FALSE(first.speedKph());
         EXPECT_FALSE(first.coolantTemperatureCelsius());
         EXPECT_FALSE(first.selectedGear());
         EXPECT_FALSE(first.oilTemperatureCelsius());
         EXPECT_FALSE(first.manifoldAbsolutePressureKpa());
         EXPECT_EQ(first.rpm(), 3000);
         EXPECT_FALSE(sink.obdRows[1].rpm());
         EXPECT_FALSE(sink.obdRows[1].speedKph());
         EXPECT_EQ(sink.obdRows[1].oilTemperatureCelsius(), 96);
         // A heart-rate row has nothing but its one value, so a rejected value drops the row, and
         // with no rows left the summary names no heart-rate source.
         EXPECT_TRUE(sink.heartRateRows.empty());
         EXPECT_FALSE(summary.heartRateName);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sink = std::make_shared<MemoryImportedSessionSink>();
    const auto summary = importInto(sink, requestFor(c.session()));
    // Ends the whole test on failure, because front() on an empty vector is undefined.
    ASSERT_EQ(sink->saved.size(), 1u);
    EXPECT_EQ(sink->saved.front().id, summary.id);
    EXPECT_TRUE(sink->everyWriterClosed());
    c.check(summary, *sink);
  }
}

// A lap across a step back of the file's clock that the rows could not be timed across is stored, but as no
// timed lap: the best lap, the lap count and the numbers are those of the laps driven on a clock that ran.
TEST(ImportedSessionWriterTest, ALapAcrossAnUntimedClockStepIsStoredAsNoTimedLap) {
  const auto track = quorvane::testing::SyntheticTrack::circuit();
  const auto drive = quorvane::testing::generateSyntheticSession(track, {.rateHz = 10});
  const auto crossings = drive.startFinishCrossingsMs();
  // Four crossings bound three complete laps, so there is a timed lap on each side of the one that
  // gets the clock step.
  ASSERT_GE(crossings.size(), 4u);
  ParsedImportSession session;
  session.source = ImportSourceApp::raceChrono;
  const auto rows = drive.rows();
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto row = (*rows)[i];
    ParsedImportSample sample;
    sample.elapsedMs = row.elapsedMs();
    sample.latitude = row.latitude();
    sample.longitude = row.longitude();
    sample.speedKph = row.speedKph();
    session.samples.push_back(sample);
  }
  auto request = requestFor(session);
  // Laps are cut at this line, which requestFor leaves unset.
  request.track.startFinishLine = track.startFinishLine();
  auto sink = std::make_shared<MemoryImportedSessionSink>();
  const SessionRecordingSummary steady = importInto(sink, request);
  std::vector<SessionLapSummary> timed;
  for (const auto& lap : steady.laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(lap);
  }
  ASSERT_EQ(timed.size(), 3u);

  // The clock stepped back in the middle of the second timed lap.
  request.session.untimedClockStepsMs = {static_cast<std::int64_t>((crossings[1] + crossings[2]) / 2)};
  const SessionRecordingSummary stepped = importInto(sink, request);
  // The lap stays in the list and loses its timed type, so the total does not change.
  ASSERT_EQ(stepped.laps.size(), steady.laps.size());
  std::vector<SessionLapSummary> left;
  for (const auto& lap : stepped.laps) {
    if (lap.type == SessionLapType::timed) left.push_back(lap);
  }
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].durationMs, timed[0].durationMs);
  EXPECT_EQ(left[1].durationMs, timed[2].durationMs);
  // Timed laps are numbered without a gap: the lap driven third becomes number 2.
  EXPECT_EQ(left[1].number, 2);
  EXPECT_EQ(stepped.lapCount, 2);
  // The minimum leaves out timed[1], so the affected lap cannot become the best lap even if it was
  // the quickest.
  EXPECT_EQ(stepped.bestLapMs(), std::min(timed[0].durationMs, timed[2].durationMs));
}

TEST(ImportedSessionWriterTest, SummaryCarriesTheRequestAndTheSource) {
  auto sink = std::make_shared<MemoryImportedSessionSink>();
  auto session = sessionOf(movingFixes(10, 100));
  // One sample is marked so that the checks can show that the custom field lands on that row and
  // not on its neighbour.
  session.samples[3].differential = true;
  const auto summary = importInto(sink, requestFor(session));
  EXPECT_EQ(summary.id, "session-" + std::to_string(kNow.microsecondsSinceEpoch()));
  EXPECT_EQ(summary.storageKey(), summary.id);
  EXPECT_EQ(summary.trackId, "venue");
  EXPECT_EQ(summary.layoutName, "GP");
  EXPECT_EQ(summary.carName, "Car");
  EXPECT_EQ(summary.importSource, "aim");
  EXPECT_EQ(summary.gpsName, "AiM CSV");
  EXPECT_EQ(summary.importFingerprint, "v2|fingerprint");
  EXPECT_EQ(summary.firebaseSaveState, SessionFirebaseSaveState::notSaved);
  EXPECT_TRUE(summary.gpsSampleRateResolved);
  EXPECT_EQ(sink->gpsRows[3].customFields().count("import.differential"), 1u);
  EXPECT_TRUE(sink->gpsRows[4].customFields().empty());
  // Row times follow the elapsed time: the tenth fix is 9 × 100 ms after the first.
  EXPECT_EQ(sink->gpsRows[9].timestamp(), sink->gpsRows[0].timestamp().plusMilliseconds(900));
}

TEST(ImportedSessionWriterTest, RowTimesStayApartByTheirElapsedTimeAcrossAClockChange) {
  // Kept in a named variable so that the zone is in force until the end of the test, including the
  // comparisons.
  quorvane::testing::ScopedTimeZone zone("Europe/Berlin");
  auto sink = std::make_shared<MemoryImportedSessionSink>();
  // 02:59 summer time, one minute before the clocks go back; the fixes run on for four minutes.
  auto session = sessionOf(movingFixes(5, 60'000));
  session.metadata.startedAt = DateTime::utc(2026, 10, 25, 0, 59, 0);
  importInto(sink, requestFor(session));
  ASSERT_EQ(sink->gpsRows.size(), 5u);
  const std::int64_t first = sink->gpsRows.front().timestamp().microsecondsSinceEpoch();
  EXPECT_EQ(first, DateTime::utc(2026, 10, 25, 0, 59, 0).microsecondsSinceEpoch());
  for (std::size_t i = 1; i < sink->gpsRows.size(); ++i) {
    // The second fix falls on 01:00 UTC, when Berlin's wall clock jumps from 03:00 back to 02:00.
    // Times built from local clock fields could be an hour off from there on; each row must
    // instead lie its elapsed milliseconds × 1000 microseconds after the first.
    EXPECT_EQ(sink->gpsRows[i].timestamp().microsecondsSinceEpoch() - first,
              sink->gpsRows[i].elapsedMs() * 1000);
  }
}

TEST(ImportedSessionWriterTest, TakenIdMovesToTheNextFreeMicrosecond) {
  auto sink = std::make_shared<MemoryImportedSessionSink>();
  const std::int64_t now = kNow.microsecondsSinceEpoch();
  // Two ids in a row are taken, so a single retry is not enough: the search has to go on to now +
  // 2.
  sink->takenIds = {"session-" + std::to_string(now), "session-" + std::to_string(now + 1)};
  const auto summary = importInto(sink, requestFor(sessionOf(movingFixes(5, 100))));
  EXPECT_EQ(summary.id, "session-" + std::to_string(now + 2));
}

// Counts the sink calls of a successful import, then repeats the import once per call with that
// call failing. This covers opening, appending, closing and the final save for all four row kinds.
TEST(ImportedSessionWriterTest, FailureAtAnyCallLeavesNoSummaryAndEveryWriterClosed) {
  auto session = sessionOf(movingFixes(3, 100));
  // One rpm value adds a single OBD row, so that the OBD writer is opened too.
  session.samples[1].rpm = 3000;
  session.extraChannels.push_back(channel("Lambda", "", {0, 100}, {0.9, 1.0}));
  session.canonicalSeries.push_back(channel("heart_rate", "bpm", {0, 100}, {120, 121}));

  // Calls: GPS open, 3 appends, close; OBD open, append, close; CAN open, 2 appends, close;
  // heart-rate open, 2 appends, close; save.
  auto clean = std::make_shared<MemoryImportedSessionSink>();
  importInto(clean, requestFor(session));
  const int totalCalls = clean->calls;
  // Pins the count, so a change in the calls the import makes shows up here and the list above can
  // be brought up to date.
  ASSERT_EQ(totalCalls, 17);

  for (int k = 1; k <= totalCalls; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    auto sink = std::make_shared<MemoryImportedSessionSink>();
    sink->failAtCall = k;
    ImportedSessionWriter writer(sink, [] { return kNow; });
    EXPECT_THROW(await(writer.importSession(requestFor(session))), std::runtime_error);
    // Saving is the last call, so a failure at any earlier one must stop the import before a
    // summary exists.
    EXPECT_TRUE(sink->saved.empty());
    EXPECT_TRUE(sink->everyWriterClosed());
  }
}

// A long recording goes to its writer in a few batches, and a failure inside the second batch keeps the
// rows before it, closes the writer and saves nothing, as a failing single append did.
TEST(ImportedSessionWriterTest, LongRecordingsAreWrittenInBatchesAndAFailureMidBatchClosesTheWriter) {
  const auto session = sessionOf(movingFixes(10'000, 40));
  auto clean = std::make_shared<MemoryImportedSessionSink>();
  importInto(clean, requestFor(session));
  ASSERT_EQ(clean->gpsRows.size(), 10'000u);
  // At most three awaited appends for 10,000 rows means batches of more than 3,000 rows on
  // average, while the sink still counts each row as a call of its own.
  EXPECT_LE(clean->awaitedAppends, 3);
  EXPECT_EQ(clean->gpsRows[5'000].elapsedMs(), 200'000);

  // Call 1 opens the GPS writer, calls 2 … 10,001 append its rows.
  auto sink = std::make_shared<MemoryImportedSessionSink>();
  // Opening is call 1, so append n is call n + 1 and this fails the 6,000th row. If the batch size
  // changes, the row must still fall inside the second batch.
  sink->failAtCall = 1 + 6'000;
  ImportedSessionWriter writer(sink, [] { return kNow; });
  EXPECT_THROW(await(writer.importSession(requestFor(session))), std::runtime_error);
  EXPECT_EQ(sink->gpsRows.size(), 5'999u);
  // The GPS rows are written first, so after their failure no writer for another kind of row has
  // been opened.
  ASSERT_EQ(sink->writers.size(), 1u);
  EXPECT_TRUE(sink->everyWriterClosed());
  EXPECT_TRUE(sink->saved.empty());
}

TEST(ImportedSessionRowsTest, MedianFixIntervalAndNominalRates) {
  // 20 rows over 1.9 s are 10.5 per second, cut down to 10. A span of zero or a single row gives
  // no rate, and 5000 rows within 1 ms are limited to 1000.
  EXPECT_EQ(importedNominalRateHz(0, 1900, 20), 10);
  EXPECT_EQ(importedNominalRateHz(0, 0, 5), std::nullopt);
  EXPECT_EQ(importedNominalRateHz(0, 100, 1), std::nullopt);
  EXPECT_EQ(importedNominalRateHz(0, 1, 5000), 1000);
  // A file rate that is not a number is ignored in favour of the measured interval: 1000 / 40 ms =
  // 25 Hz.
  EXPECT_EQ(importedGpsNominalRateHz(std::numeric_limits<double>::quiet_NaN(), 40), 25);
  // Without a measured interval the file rate is turned into one, 1000 / 0.2 = 5000 ms; a rate of
  // 0 gives none, as it would mean dividing by zero.
  EXPECT_EQ(sparsityFixIntervalMs(std::nullopt, 0.2), 5000);
  EXPECT_EQ(sparsityFixIntervalMs(std::nullopt, 0.0), std::nullopt);
  // Rounding comes before the range check: 2.5 goes up to 3, -0.4 becomes 0 and is accepted, and
  // 10.6 becomes 11 and is refused rather than clamped to 10.
  EXPECT_EQ(roundedWithin(2.5, 0, 10), 3);
  EXPECT_EQ(roundedWithin(-0.4, 0, 10), 0);
  EXPECT_EQ(roundedWithin(10.6, 0, 10), std::nullopt);
}

}  // namespace
}  // namespace quorvane::session_import
